#pragma once
// Names as logs write them beyond their letter case and escapes: composed or decomposed accents
// (NFC, NFD), accents left off ("Seraphine" for "Séraphine"), any space or a run of spaces
// between the words (a no-break space, a tab), HTML and XML character references ("&eacute;",
// "&#233;", "&#xE9;", "&nbsp;"), and the Windows-1252 bytes Windows programs write, which a
// UTF-8 reader turns into U+FFFD. Lines and names are folded alike, and a name is looked for in
// the folded line, whose every byte remembers where it began in the line.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace noxar::crash_reports {

struct FoldedLine {
  std::string text;
  std::vector<std::size_t> origin;  // one entry per byte of text, and one for its end
};

// References decoded, white space as one blank, accents dropped, letters case-folded.
FoldedLine fold_line(std::string_view line);
std::string fold_name(std::string_view name);
// The name's Windows-1252 bytes as a UTF-8 reader decodes them, folded; empty for a name that is
// plain ASCII or has a character Windows-1252 lacks.
std::string windows_1252_name(std::string_view name);

}  // namespace noxar::crash_reports
