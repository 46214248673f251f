#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {

// Reaches the private parts of the lexicon that its tests seed or inspect directly.
class UserLexiconTestPeer {
 public:
  static void insert(UserLexicon& lexicon, UserLexicon::Item item) {
    lexicon.insert(std::move(item));
  }
  static void rebuildIndex(UserLexicon& lexicon) { lexicon.rebuildIndex(); }
  static void insertSorted(std::string_view text, std::vector<std::string>& into) {
    UserLexicon::insertSorted(text, into);
  }
  static const std::optional<std::vector<std::string>>& sortedCodes(const UserLexicon& lexicon) {
    return lexicon.sortedCodes_;
  }
  static const std::optional<std::vector<std::string>>& sortedT9(const UserLexicon& lexicon) {
    return lexicon.sortedT9_;
  }
  static const std::optional<std::vector<std::string>>& sortedKeys(const UserLexicon& lexicon) {
    return lexicon.sortedKeys_;
  }
  // Drops an item without touching the indexes, as a removal does before its rebuild.
  static void dropItemOnly(UserLexicon& lexicon, std::string_view key) {
    lexicon.items_.erase(key);
  }
  static void setBigram(UserLexicon& lexicon, const std::string& a, const std::string& b,
                        int64_t count) {
    lexicon.bigrams_[a].insertOrAssign(b, count);
  }
  static void setChoices(UserLexicon& lexicon, const std::string& key,
                         std::vector<UserLexicon::Choice> choices) {
    lexicon.choices_.insertOrAssign(key, std::move(choices));
  }
  static void evict(UserLexicon& lexicon) { lexicon.evict(); }
};

}  // namespace torvik
