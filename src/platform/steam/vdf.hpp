#pragma once
// Steam's text key-value files (libraryfolders.vdf, config.vdf, appmanifest_*.acf, tool
// manifests): quoted or bare tokens, nested blocks, "//" comments. "#include" and "#base"
// lines are skipped: the files read here never need what they pull in.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace noxar::platform::steam {

struct VdfNode {
  std::string key;
  std::string value;              // of a leaf
  std::vector<VdfNode> children;  // of a block
  bool block = false;

  // The first child of that key; Steam compares keys without regard to ASCII case.
  const VdfNode* find(std::string_view child_key) const;
  // The first block child of that key, following a path of keys.
  const VdfNode* find_block(std::initializer_list<std::string_view> path) const;
  // The value of the first leaf child of that key.
  std::optional<std::string_view> text(std::string_view child_key) const;
};

struct VdfLimits {
  std::size_t max_bytes = 8u << 20;
  std::size_t max_depth = 32;
};

// The pairs of a whole document, as the children of one block without a key.
Result<VdfNode> parse_vdf(std::string_view text, const VdfLimits& limits = {});

// parse_vdf of a regular file of at most max_bytes; failures name the file.
Result<VdfNode> read_vdf_file(const std::filesystem::path& path, const VdfLimits& limits = {});

}  // namespace noxar::platform::steam
