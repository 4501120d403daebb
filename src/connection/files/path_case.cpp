/*
 * Turns file names into comparison keys: the text is repaired to valid UTF-8, folded one code
 * point at a time and, for targets, put behind its root's text.
 */
#include "connection/files/path_case.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/text.hpp"

namespace noxar::connection {

std::string fold_case(std::string_view text) {
  const std::string valid = text::lossy_utf8(text);
  std::string folded;
  folded.reserve(valid.size());
  const auto length = static_cast<int32_t>(valid.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // Advances `i` past the whole sequence, so the loop header has no step.
    U8_NEXT(valid.data(), i, length, c);
    text::append_utf8(folded, static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT)));
  }
  return folded;
}

std::string target_key(InstallRoot root, std::string_view path) {
  std::string key(install_root_text(root));
  key += '/';
  key += fold_case(path);
  return key;
}

}  // namespace noxar::connection
