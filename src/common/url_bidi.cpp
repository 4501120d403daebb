// The bidirectional rule for domain names, applied as browsers apply it: only to labels that
// hold something beyond ASCII. An ASCII label beside a right-to-left one (as in "1.ي") stays
// valid; ICU's own check would refuse it.

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/url_internal.hpp"

namespace noxar::common::url_detail {
namespace {

// Gives one entry per code point, not per byte, so the first and last entries are the label's
// outer characters.
std::vector<UCharDirection> directions(std::string_view label) {
  std::vector<UCharDirection> out;
  int32_t i = 0;
  const auto length = static_cast<int32_t>(label.size());
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(label.data(), i, length, c);
    // U8_NEXT yields a negative value for ill-formed bytes but still advances i, so the loop ends;
    // such bytes count as neutral.
    out.push_back(c < 0 ? U_OTHER_NEUTRAL : u_charDirection(c));
  }
  return out;
}

bool is_rtl(UCharDirection d) {
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

bool any_of(const std::vector<UCharDirection>& ds, std::initializer_list<UCharDirection> set) {
  for (auto d : ds) {
    for (auto s : set) {
      if (d == s) return true;
    }
  }
  return false;
}

// True for an empty list as well, though label_passes() has returned before it could ask that.
bool only(const std::vector<UCharDirection>& ds, std::initializer_list<UCharDirection> set) {
  for (auto d : ds) {
    bool found = false;
    for (auto s : set) found = found || d == s;
    if (!found) return false;
  }
  return true;
}

// The six conditions for one label of a bidi domain name.
bool label_passes(const std::vector<UCharDirection>& ds) {
  // An empty label, such as the one after a trailing dot, has nothing to judge.
  if (ds.empty()) return true;
  const UCharDirection first = ds.front();
  std::size_t end = ds.size();
  while (end > 0 && ds[end - 1] == U_DIR_NON_SPACING_MARK) --end;
  // A label made of nothing but non-spacing marks is refused.
  if (end == 0) return false;
  const UCharDirection last = ds[end - 1];
  if (is_rtl(first)) {
    // Left-to-right letters are not in this set, so a label that starts in Hebrew and contains a
    // Latin letter fails.
    if (!only(ds,
              {U_RIGHT_TO_LEFT, U_RIGHT_TO_LEFT_ARABIC, U_ARABIC_NUMBER, U_EUROPEAN_NUMBER,
               U_EUROPEAN_NUMBER_SEPARATOR, U_COMMON_NUMBER_SEPARATOR, U_EUROPEAN_NUMBER_TERMINATOR,
               U_OTHER_NEUTRAL, U_BOUNDARY_NEUTRAL, U_DIR_NON_SPACING_MARK})) {
      return false;
    }
    if (!(is_rtl(last) || last == U_EUROPEAN_NUMBER || last == U_ARABIC_NUMBER)) return false;
    // European and Arabic digits may each appear in a right-to-left label, but not both together.
    return !(any_of(ds, {U_EUROPEAN_NUMBER}) && any_of(ds, {U_ARABIC_NUMBER}));
  }
  // The first character must be a letter of either direction: in a bidi domain "1é" fails because
  // it starts with a digit.
  if (first != U_LEFT_TO_RIGHT) return false;
  if (!only(ds, {U_LEFT_TO_RIGHT, U_EUROPEAN_NUMBER, U_EUROPEAN_NUMBER_SEPARATOR,
                 U_COMMON_NUMBER_SEPARATOR, U_EUROPEAN_NUMBER_TERMINATOR, U_OTHER_NEUTRAL,
                 U_BOUNDARY_NEUTRAL, U_DIR_NON_SPACING_MARK})) {
    return false;
  }
  // Trailing marks are already skipped, so "é-" fails on its hyphen.
  return last == U_LEFT_TO_RIGHT || last == U_EUROPEAN_NUMBER;
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool passes_bidi_rule(const UIDNA* idna, std::string_view ascii_domain) {
  // The labels as Unicode, so that an "xn--" label is judged by what it stands for.
  std::string unicode(ascii_domain.size() * 4 + 16, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      uidna_nameToUnicodeUTF8(idna, ascii_domain.data(), static_cast<int32_t>(ascii_domain.size()),
                              unicode.data(), static_cast<int32_t>(unicode.size()), &info, &status);
  // A buffer that is too small also reports a failure code and so refuses the domain.
  if (U_FAILURE(status)) return false;
  // Cuts off the NUL filler, which would otherwise become part of the last label.
  unicode.resize(static_cast<std::size_t>(length));

  std::vector<std::string_view> labels;
  std::size_t start = 0;
  // Runs one step past the last character so that the final label, which no dot follows, is stored
  // too.
  for (std::size_t i = 0; i <= unicode.size(); ++i) {
    if (i == unicode.size() || unicode[i] == '.') {
      // The labels are views into unicode, which must stay unchanged from here on.
      labels.push_back(std::string_view(unicode).substr(start, i - start));
      start = i + 1;
    }
  }
  bool bidi_domain = false;
  // A full pass comes first because one right-to-left label puts the labels before it under the
  // rule as well.
  for (auto label : labels) {
    bidi_domain = bidi_domain || any_of(directions(label),
                                        {U_RIGHT_TO_LEFT, U_RIGHT_TO_LEFT_ARABIC, U_ARABIC_NUMBER});
  }
  if (!bidi_domain) return true;
  for (auto label : labels) {
    if (!is_ascii(label) && !label_passes(directions(label))) return false;
  }
  return true;
}

}  // namespace noxar::common::url_detail
