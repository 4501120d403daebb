#include "connection/files/path_case.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace noxar::connection {

std::string fold_case(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.foldCase(U_FOLD_CASE_DEFAULT);
  std::string folded;
  unicode.toUTF8String(folded);
  return folded;
}

}  // namespace noxar::connection
