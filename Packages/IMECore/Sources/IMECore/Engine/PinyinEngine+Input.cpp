#include <string>

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

}  // namespace

PinyinEngine::CleanInput PinyinEngine::clean(std::string_view raw) {
  std::string s(raw);
  if (s.find("ve") != std::string::npos) {
    replaceAll(s, "lve", "lue");
    replaceAll(s, "nve", "nue");
  }
  if (s.find('v') != std::string::npos) {
    replaceAll(s, "jv", "ju");
    replaceAll(s, "qv", "qu");
    replaceAll(s, "xv", "xu");
    replaceAll(s, "yv", "yu");
  }
  CleanInput out;
  for (auto& ch : text::characters(s)) {
    if (ch == "'") {
      if (!out.letters.empty()) out.forced.insert(static_cast<int64_t>(out.letters.size()));
    } else if (text::isLetter(ch) || text::isNumber(ch)) {
      out.letters.push_back(text::lowercased(ch));
    }
  }
  return out;
}

std::string PinyinEngine::dropUnits(std::string_view raw, int64_t count) {
  const auto chars = text::characters(raw);
  size_t i = 0;
  if (!chars.empty() && count > 0) {
    int64_t passed = 0;
    while (i < chars.size() && passed < count) {
      if (chars[i] != "'") ++passed;
      ++i;
    }
  }
  while (i < chars.size() && chars[i] == "'") ++i;
  std::string rest;
  for (; i < chars.size(); ++i) rest += chars[i];
  return rest;
}

std::string PinyinEngine::t9Digit(std::string_view character) {
  if (character.size() == 1) {
    const char digit =
        static_cast<char>(Lexicon::t9Table()[static_cast<unsigned char>(character[0])]);
    if (digit != 0) return std::string(1, digit);
  }
  return std::string(character);
}

}  // namespace torvik
