/*
 * Builds the JSON activity object from the presence settings. The mode and streamer flag first
 * decide whether details may be shown, then the playing flag picks between launcher texts and game
 * texts. A server name reaches the object only through the sanitizer, which repairs the UTF-8
 * before decoding it character by character.
 */
#include "discord_presence/activity.hpp"

#include "common/text.hpp"

namespace noxar::discord_presence {
namespace {

constexpr std::string_view kProjectName = "Velmora";
constexpr std::string_view kGameName = "Skyrim Special Edition";
constexpr std::size_t kServerNameChars = 120;

bool dropped(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Decodes one character of valid UTF-8 at `pos` and moves past it.
char32_t next_char(std::string_view text, std::size_t& pos) {
  // Continuation bytes are read without a bounds check, so the text must have gone through
  // lossy_utf8 first. Example: C3 A9 gives extra 1, 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 =
  // U+00E9.
  const auto lead = static_cast<unsigned char>(text[pos]);
  int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
  ++pos;
  for (; extra > 0; --extra, ++pos) {
    c = (c << 6) | (static_cast<unsigned char>(text[pos]) & 0x3F);
  }
  return c;
}

struct Texts {
  std::string_view browsing;
  std::string_view in_launcher;
};

Texts texts_for(std::string_view language) {
  if (language == "de") return {"Server entdecken", "Im Launcher"};
  if (language == "ru") return {"Поиск серверов", "В лаунчере"};
  return {"Discovering servers", "In the launcher"};
}

}  // namespace

std::string sanitize_display_text(std::string_view text, std::size_t count) {
  const std::string valid = text::lossy_utf8(text);
  std::string out;
  std::size_t kept = 0;
  std::size_t pos = 0;
  // Dropped characters don't count towards the limit.
  while (pos < valid.size() && kept < count) {
    const char32_t c = next_char(valid, pos);
    if (dropped(c)) continue;
    text::append_utf8(out, c);
    ++kept;
  }
  return out;
}

json::Value build_activity(const PresenceRequest& settings, std::uint64_t started_at) {
  if (settings.mode == "disabled") return nullptr;
  const Texts texts = texts_for(settings.language);
  // Any mode other than "enabled" or "disabled" gives the reduced activity, as streamer mode does:
  // no server name and no start time.
  const bool full = settings.mode == "enabled" && !settings.streamer_mode;
  json::Value activity = json::Value::object();
  activity["type"] = 0;
  if (!settings.playing) {
    activity["details"] = std::string(full ? texts.browsing : kProjectName);
    activity["state"] = std::string(texts.in_launcher);
    return activity;
  }
  std::string details(kProjectName);
  if (full && settings.server_name) {
    std::string name = sanitize_display_text(*settings.server_name, kServerNameChars);
    // A name made up only of dropped characters comes out empty, and the project name stays.
    if (!name.empty()) details = std::move(name);
  }
  activity["details"] = details;
  activity["state"] = std::string(kGameName);
  if (full) activity["timestamps"] = json::Value{{"start", started_at}};
  return activity;
}

}  // namespace noxar::discord_presence
