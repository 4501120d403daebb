#pragma once
// The lines of a text as redaction reads them. CR, LF, CR LF, VT, FF, NEL, LS and PS each end a
// line; other control characters (the tab excepted) and invisible format characters are removed
// before any pattern runs, so none of them can split or hide a keyword, a path or a number.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace noxar::crash_reports {

// The first `max_lines` lines of valid UTF-8 text; text after the last line end is a line only
// when it is not empty. Nothing after those lines is read.
std::vector<std::string> clean_lines(std::string_view text, std::size_t max_lines);

}  // namespace noxar::crash_reports
