#include "MacShared/Settings/SharedDefaults.h"

namespace torvik::SharedDefaults {

const std::pair<std::string, platform::SettingValue>& englishFontLevel() {
  static const std::pair<std::string, platform::SettingValue> entry{"englishFontLevel",
                                                                   int64_t{1}};
  return entry;
}

const Defaults& values() {
  static const Defaults table = {
      {"learningMode", true},
      {"glossBelow", false},
      {"sentenceTranslation", false},
      {"sentenceTranslationMaxChars", int64_t{30}},
      {"calcOnEquals", true},
      {"askAIOnHold", true},
      {"autoSpeak", false},
      {"speakWordOnCommit", false},
      {"traditional", false},
      {"pageSize", int64_t{7}},
      {"fuzzy", int64_t{0}},
      {"replyBubble", true},
      {"replyBubbleInChat", true},
      {"replyAutoFill", true},
      {"rememberMyMessages", true},
      {"selectionTranslate", true},
      {"screenshotTranslate", true},
      {"screenshotBall", true},
      {"screenshotBar", true},
      {"holdLookupKey", std::string("option")},
      {"analyticsEnabled", true},
  };
  return table;
}

}  // namespace torvik::SharedDefaults
