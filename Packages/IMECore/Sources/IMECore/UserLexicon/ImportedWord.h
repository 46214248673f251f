#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torvik {

// A user word taken from another input method, as handed to UserLexicon::importWords(). The
// gatherer has already checked it (Han word, one pinyin syllable per character, count 1 to 5);
// the lexicon still skips words whose syllables do not match their characters.
struct ImportedWord {
  std::string word;
  std::vector<std::string> syllables;  // one lower-case syllable per character
  int64_t count = 0;                   // use count
  double time = 0;                     // last use, seconds since 1970-01-01 UTC

  friend bool operator==(const ImportedWord&, const ImportedWord&) = default;
};

}  // namespace torvik
