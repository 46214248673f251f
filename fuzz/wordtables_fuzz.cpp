// The word look-up's readers of outside bytes: the lemma table and the dictionary and gloss
// tables (files anyone can replace), the model's look-up reply, and the tappable words of a
// selection (any text an application hands over). Five parts, one per reader. Invariants: a
// lemma table that reads writes back to itself; every token of a selection gives its piece back
// from lead, word and trail, its word starts with an ASCII letter and holds only ASCII letters
// and joiners, and its sentence is at most 300 characters.

#include <algorithm>
#include <cstdlib>

#include "IMECore/English/LemmaTable.h"
#include "IMECore/Text/Text.h"
#include "MacIME/QuickTranslate/WordLookup.h"
#include "MacIME/QuickTranslate/WordTapText.h"
#include "fuzz/FuzzSupport.h"

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  const auto parts = fuzz::parts(fuzz::bytesOf(data, size), 5);

  if (const auto table = LemmaTable::parse(parts[0])) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string_view line : text::splitLinesAtLF(parts[0], false)) {
      const auto fields = text::split(line, '\t', true);
      pairs.emplace_back(fields.at(0), fields.at(1));
    }
    const auto again = LemmaTable::parse(LemmaTable::write(pairs));
    if (!again) std::abort();
    for (const auto& [form, lemma] : pairs) {
      if (form == lemma) continue;
      if (!again->irregular(form)) std::abort();
    }
  }
  if (text::isValidUtf8(parts[1])) (void)WordLookup::parseDictionary(parts[1]);
  if (text::isValidUtf8(parts[2])) {
    for (const auto& [english, words] : WordLookup::parseGlosses(parts[2])) {
      if (english.empty() || english.find(' ') != std::string::npos || words.empty()) std::abort();
    }
  }
  if (text::isValidUtf8(parts[3])) (void)WordLookup::parseReply(parts[3]);

  if (text::isValidUtf8(parts[4])) {
    for (const auto& paragraph : WordTapText::tokenize(parts[4])) {
      for (const auto& token : paragraph) {
        const std::string piece = token.lead + token.word + token.trail;
        if (piece.empty() || parts[4].find(piece) == std::string_view::npos) std::abort();
        if (!token.word.empty()) {
          if (!isAsciiLetter(token.word.front())) std::abort();
          std::string rest = token.word;
          for (const std::string_view joiner : {"'", "\u2019", "-"}) {
            for (size_t at = rest.find(joiner); at != std::string::npos; at = rest.find(joiner)) {
              rest.erase(at, joiner.size());
            }
          }
          if (!std::all_of(rest.begin(), rest.end(), isAsciiLetter)) std::abort();
          if (text::characterCount(token.sentence) > 300) std::abort();
        }
      }
      const auto tap = WordTapText::phrase({paragraph}, {0, 1 << 30});
      if (tap && tap->text.empty()) std::abort();
    }
  }
  return 0;
}
