/*
 * Maps a language code to a message language; only whole codes match, so "DE" is German but
 * "de-DE" English.
 */
#include "game/language.hpp"

#include "common/text.hpp"

namespace noxar::game {

Language select_language(const std::optional<std::string>& code) {
  if (!code) return Language::kEnglish;
  const std::string lowered = text::to_lower(*code);
  if (lowered == "de") return Language::kGerman;
  if (lowered == "ru") return Language::kRussian;
  return Language::kEnglish;
}

}  // namespace noxar::game
