#pragma once
// The language of the folder checks' and the settings import's messages.

#include <optional>
#include <string>

namespace noxar::game {

enum class Language { kEnglish, kGerman, kRussian };

// Lower-cased, exactly "de" or "ru"; anything else, or none, is English.
Language select_language(const std::optional<std::string>& code);

struct Messages {
  const char* en;
  const char* de;
  const char* ru;

  const char* in(Language language) const {
    switch (language) {
      case Language::kGerman:
        return de;
      case Language::kRussian:
        return ru;
      case Language::kEnglish:
        break;
    }
    return en;
  }
};

}  // namespace noxar::game
