// The activation journal "active.json": any bytes are refused with a text or read as a journal
// whose file form reads back as the same journal, and whose kept text (built entry by entry) is
// that same file form.
#include "connection/files/journal.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace noxar::connection;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = parse_journal(text);
  if (!first.ok()) return 0;
  const std::string written = journal_text(first->entries);
  auto again = parse_journal(written);
  if (!again.ok() || again->entries != first->entries) __builtin_trap();
  JournalWriter kept("", first->entries);
  if (kept.text() != written) __builtin_trap();
  return 0;
}
