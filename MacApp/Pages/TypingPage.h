#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "IMECore/Languages/LangCode.h"
#include "IMECore/Languages/LearningPair.h"
#include "MacApp/Views/SettingsPage.h"

namespace torvik {

// The page "typing": the language pair with the glosses on the candidates and the translation of
// committed sentences, read-aloud, the calculator, Wubi 86, candidates per page and traditional
// output, and fuzzy pinyin. Every control writes its setting at once through the model.
class TypingPage final : public SettingsPage {
  Q_OBJECT

 public:
  // One bit of the setting "fuzzy" and its label, shown as written in every language.
  struct FuzzyPair {
    int64_t bit;
    std::string_view label;
  };
  static constexpr std::array<FuzzyPair, 9> kFuzzy{{{1, "z = zh"},
                                                    {2, "c = ch"},
                                                    {4, "s = sh"},
                                                    {8, "n = l"},
                                                    {16, "h = f"},
                                                    {32, "r = l"},
                                                    {64, "an = ang"},
                                                    {128, "en = eng"},
                                                    {256, "in = ing"}}};
  // The languages both menus offer, in menu order.
  static constexpr std::array<LangCode, 6> kOffered{LangCode::zh, LangCode::en, LangCode::es,
                                                    LangCode::ja, LangCode::ko, LangCode::fr};
  // The lengths of the sentence-translation menu; 0 is "不限长度".
  static constexpr std::array<int64_t, 5> kMaxChars{10, 20, 30, 50, 0};

  explicit TypingPage(Prefs& prefs, QWidget* parent = nullptr);

  // The pair as the settings hold it now.
  [[nodiscard]] LearningPair pair() const;
  // The note shown while the pair has no offline glosses; empty when it has them.
  [[nodiscard]] static std::string offlineNote(const LearningPair& pair);
};

}  // namespace torvik
