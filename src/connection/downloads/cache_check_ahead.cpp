#include "connection/downloads/cache_check_ahead.hpp"

#include <memory>

#include "common/parallel.hpp"
#include "connection/files/file_hash.hpp"
#include "connection/files/safe_path.hpp"

namespace noxar::connection {

namespace {

std::string key_of(const std::string& sha256, std::uint64_t size) {
  return sha256 + ":" + std::to_string(size);
}

}  // namespace

void check_cache_ahead(PreparationContext& context, const std::vector<CachedFileWanted>& wanted) {
  // vector<bool> packs bits, so neighbouring results would share a byte between threads.
  std::unique_ptr<bool[]> whole(new bool[wanted.size()]());
  common::for_each_index(wanted.size(), common::usable_cores(), [&](std::size_t i) {
    // Left unchecked, the file is checked again by its download, which stops first.
    if (context.stop->stop_requested()) return;
    auto path = join_without_links(context.cache_dir, wanted[i].sha256);
    whole[i] = path.ok() && verify_file(*path, wanted[i].size, wanted[i].sha256, context.hashed);
  });
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (whole[i]) context.checked_cache_files.insert(key_of(wanted[i].sha256, wanted[i].size));
  }
}

bool checked_ahead(const PreparationContext& context, const std::string& sha256,
                   std::uint64_t size) {
  return context.checked_cache_files.contains(key_of(sha256, size));
}

}  // namespace noxar::connection
