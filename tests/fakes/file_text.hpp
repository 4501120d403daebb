#pragma once
// Whole files written and read back by tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace noxar_test {

// Writes `bytes` to `path`, creating its folders.
inline void put(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Writes `bytes` to the file `name` in `folder` and gives its path.
inline std::filesystem::path put_in(const std::filesystem::path& folder, std::string_view name,
                                    std::string_view bytes) {
  std::filesystem::path path = folder / name;
  put(path, bytes);
  return path;
}

// The file's bytes; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace noxar_test
