#include "crash_reports/redaction/redaction_lines.hpp"

#include "crash_reports/common/text_scan.hpp"

namespace noxar::crash_reports {
namespace {

bool ends_line(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

bool is_removed(char32_t c) {
  const bool control = (c <= 0x1F && c != '\t') || (c >= 0x7F && c <= 0x9F);
  const bool format = c == 0x00AD || c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 ||
                      c == 0xFEFF;
  return control || format;
}

}  // namespace

std::vector<std::string> clean_lines(std::string_view text, std::size_t max_lines) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t kept = 0;  // start of the run of characters not yet added to the line
  std::size_t i = 0;
  while (i < text.size() && lines.size() < max_lines) {
    const scan::CodePoint c = scan::at(text, i);
    const bool end = ends_line(c.value);
    if (!end && !is_removed(c.value)) {
      i += c.size;
      continue;
    }
    line.append(text.substr(kept, i - kept));
    i += c.size;
    if (end) {
      if (c.value == '\r' && i < text.size() && text[i] == '\n') ++i;
      lines.push_back(std::move(line));
      line.clear();
    }
    kept = i;
  }
  // Text after the last line end is a line when it is not empty as written.
  if (lines.size() < max_lines && i > 0 && !ends_line(scan::before(text, i).value)) {
    line.append(text.substr(kept, i - kept));
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace noxar::crash_reports
