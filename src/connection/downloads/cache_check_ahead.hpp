#pragma once
// Cached server files checked side by side before the downloads take their turn, so that a
// preparation from a full cache hashes many files at once instead of one after another. The
// downloads still run, report and fail in manifest order; a file checked ahead is taken as a
// cache hit without being read again.

#include <cstdint>
#include <string>
#include <vector>

#include "connection/context/preparation_context.hpp"

namespace noxar::connection {

struct CachedFileWanted {
  std::string sha256;  // in normal form
  std::uint64_t size = 0;
};

// Verifies each wanted file's cache copy (size and SHA-256) and remembers those that hold.
void check_cache_ahead(PreparationContext& context, const std::vector<CachedFileWanted>& wanted);

// Whether `check_cache_ahead` found this file whole in the cache.
bool checked_ahead(const PreparationContext& context, const std::string& sha256,
                   std::uint64_t size);

}  // namespace noxar::connection
