// Any text, optionally "base\ninput": a parsed address, serialised and parsed again, is the same
// address.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "common/url.hpp"

using noxar::common::Url;

// Splits the input at its first newline into an optional base and the text to parse against it,
// then traps if the resulting href does not parse, without a base, back to the identical href.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<Url> base;
  if (auto newline = text.find('\n'); newline != std::string_view::npos) {
    auto parsed = Url::parse(text.substr(0, newline));
    if (parsed.ok()) base = *parsed;
    // Runs even when the base was refused; the rest is then parsed without one.
    text.remove_prefix(newline + 1);
  }
  auto url = Url::parse(text, base ? &*base : nullptr);
  if (!url.ok()) return 0;
  const std::string href = url->href();
  auto again = Url::parse(href);
  if (!again.ok() || again->href() != href) {
    std::fprintf(stderr, "not stable: %s\n", href.c_str());
    __builtin_trap();
  }
  return 0;
}
