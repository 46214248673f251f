#include "IMECore/UserLexicon/UserLexicon.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon+Internal.h"

namespace torvik {
namespace {

using userlexicon::timeOrder;
using userlexicon::truncatedToInt64;

constexpr double kSecondsPerDay = 86400;
constexpr double kRecencyBonus = 2500;
constexpr double kRecencyDays = 14;

char t9Digit(unsigned char c) {
  switch (c) {
    case 'a':
    case 'b':
    case 'c':
      return '2';
    case 'd':
    case 'e':
    case 'f':
      return '3';
    case 'g':
    case 'h':
    case 'i':
      return '4';
    case 'j':
    case 'k':
    case 'l':
      return '5';
    case 'm':
    case 'n':
    case 'o':
      return '6';
    case 'p':
    case 'q':
    case 'r':
    case 's':
      return '7';
    case 't':
    case 'u':
    case 'v':
      return '8';
    default:
      return '9';
  }
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The first character (grapheme cluster) of `s`. Pinyin syllables are plain ASCII letters, where
// the first byte is the first character; anything else goes through the grapheme rules.
std::string firstCharacter(std::string_view s) {
  if (s.size() == 1) return std::string(s);
  if (s.size() > 1 && static_cast<unsigned char>(s[0]) < 0x80 && s[0] != '\r' &&
      static_cast<unsigned char>(s[1]) < 0x80) {
    return std::string(s.substr(0, 1));
  }
  return text::characterPrefix(s, 1);
}

// Whether `word` begins with the characters of `prefix`: a byte prefix that ends on a character
// boundary of `word`, so "e" is not a prefix of "e" + combining acute.
bool hasCharacterPrefix(std::string_view word, std::string_view prefix) {
  if (!word.starts_with(prefix)) return false;
  if (word.size() == prefix.size()) return true;
  const char next = word[prefix.size()];
  // After an ASCII character, an ASCII byte always starts a new character except the LF of CR LF.
  if (isAscii(prefix) && static_cast<unsigned char>(next) < 0x80) {
    return !(prefix.ends_with('\r') && next == '\n');
  }
  return text::characterPrefix(word, static_cast<int64_t>(text::characterCount(prefix))) == prefix;
}

struct DerivedKeys {
  std::string code;
  std::string abbreviation;
  std::string digits;
};

DerivedKeys derivedKeys(std::string_view pinyin) {
  DerivedKeys keys;
  for (const auto syllable : text::split(pinyin, ' ', /*keepEmpty=*/false)) {
    keys.code += syllable;
    keys.abbreviation += firstCharacter(syllable);
  }
  keys.digits = UserLexicon::t9Digits(keys.code);
  return keys;
}

}  // namespace

std::string UserLexicon::Item::key() const { return itemKey(w, p); }

UserLexicon::UserLexicon(std::optional<std::filesystem::path> url)
    : UserLexicon(std::move(url), Options{}) {}

UserLexicon::UserLexicon(std::optional<std::filesystem::path> url, Options options)
    : url_(std::move(url)),
      clock_(options.clock ? std::move(options.clock) : platform::Clock::system()),
      saveQueue_(std::move(options.saveQueue)),
      pendingQueue_(std::move(options.pendingQueue)),
      saveState_(std::make_shared<SaveState>()) {
  saveState_->url = url_;
  load();
}

bool UserLexicon::dirty() const { return dirty_ || saveState_->lastWriteFailed.load(); }

bool UserLexicon::lastSaveFailed() const { return saveState_->lastWriteFailed.load(); }

double UserLexicon::now() const { return clock_->now(); }

// ---- Index maintenance -------------------------------------------------------------------------

void UserLexicon::insert(Item item) {
  std::string key = item.key();
  if (Item* stored = items_.get(key)) {
    // The derived keys depend only on the reading, which is part of the item key.
    *stored = std::move(item);
    return;
  }
  const DerivedKeys derived = derivedKeys(item.p);
  if (sortedCodes_ && !byCode_.contains(derived.code)) insertSorted(derived.code, *sortedCodes_);
  if (sortedT9_ && !byT9_.contains(derived.digits)) insertSorted(derived.digits, *sortedT9_);
  byCode_[derived.code].push_back(key);
  byAbbr_[derived.abbreviation].push_back(key);
  byT9_[derived.digits].push_back(key);
  if (sortedKeys_) insertSorted(key, *sortedKeys_);
  items_.insertOrAssign(std::move(key), std::move(item));
}

void UserLexicon::insertSorted(std::string_view text, SortedList& into) {
  const auto position = std::lower_bound(into.begin(), into.end(), text);
  if (position != into.end() && *position == text) return;
  into.emplace(position, text);
}

void UserLexicon::rebuildIndex() {
  std::vector<Item> all;
  all.reserve(items_.size());
  for (auto& [key, item] : items_) all.push_back(std::move(item));
  items_.clear();
  byCode_.clear();
  byAbbr_.clear();
  byT9_.clear();
  sortedCodes_.reset();
  sortedKeys_.reset();
  sortedT9_.reset();
  for (auto& item : all) insert(std::move(item));
}

// ---- Read-only lookups -------------------------------------------------------------------------

int64_t UserLexicon::count() const { return static_cast<int64_t>(items_.size()); }

std::vector<UserLexicon::Item> UserLexicon::allItems() const {
  std::vector<Item> all;
  all.reserve(items_.size());
  for (const auto& [key, item] : items_) all.push_back(item);
  std::stable_sort(all.begin(), all.end(),
                   [](const Item& a, const Item& b) { return timeOrder(a.t) > timeOrder(b.t); });
  return all;
}

std::vector<UserLexicon::Item> UserLexicon::itemsListed(const IndexTable& index,
                                                        std::string_view key) const {
  std::vector<Item> found;
  const auto it = index.find(key);
  if (it == index.end()) return found;
  found.reserve(it->second.size());
  for (const auto& itemKey : it->second) {
    // Entries of removed items are tolerated until the next rebuild.
    if (const Item* item = items_.get(itemKey)) found.push_back(*item);
  }
  return found;
}

std::vector<UserLexicon::Item> UserLexicon::lookupCode(std::string_view code) const {
  return itemsListed(byCode_, code);
}

std::vector<UserLexicon::Item> UserLexicon::lookupAbbr(std::string_view abbr) const {
  return itemsListed(byAbbr_, abbr);
}

std::vector<UserLexicon::Item> UserLexicon::lookupT9(std::string_view t9) const {
  return itemsListed(byT9_, t9);
}

bool UserLexicon::hasPrefix(const IndexTable& index, std::optional<SortedList>& sorted,
                            std::string_view prefix) {
  if (!sorted) {
    SortedList keys;
    keys.reserve(index.size());
    for (const auto& [key, list] : index) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    sorted = std::move(keys);
  }
  const auto position = std::lower_bound(sorted->begin(), sorted->end(), prefix);
  return position != sorted->end() && position->starts_with(prefix);
}

bool UserLexicon::hasCodePrefix(std::string_view prefix) const {
  return hasPrefix(byCode_, sortedCodes_, prefix);
}

bool UserLexicon::hasT9Prefix(std::string_view prefix) const {
  return hasPrefix(byT9_, sortedT9_, prefix);
}

int64_t UserLexicon::usage(std::string_view word, std::string_view pinyin) const {
  const Item* item = items_.get(itemKey(word, pinyin));
  return item ? item->c : 0;
}

UserLexicon::UsageDetail UserLexicon::usageDetail(std::string_view word,
                                                  std::string_view pinyin) const {
  const Item* item = items_.get(itemKey(word, pinyin));
  return item ? UsageDetail{item->c, item->t} : UsageDetail{};
}

bool UserLexicon::isTentative(std::string_view word, std::span<const std::string> syllables) const {
  const Item* item = items_.get(itemKey(word, userlexicon::joinedReading(syllables)));
  return item != nullptr && item->tentative.value_or(false);
}

std::vector<UserLexicon::Completion> UserLexicon::words(std::string_view startingWith,
                                                        int64_t limit) const {
  if (startingWith.empty() || limit < 1) return {};
  if (!sortedKeys_) {
    SortedList keys;
    keys.reserve(items_.size());
    for (const auto& [key, item] : items_) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    sortedKeys_ = std::move(keys);
  }
  // Keys that start with the prefix form one run from its lower bound (byte order is scalar order).
  std::vector<const Item*> matches;
  for (auto it = std::lower_bound(sortedKeys_->begin(), sortedKeys_->end(), startingWith);
       it != sortedKeys_->end() && it->starts_with(startingWith); ++it) {
    const Item* item = items_.get(*it);
    if (item == nullptr) continue;
    // Drops the word equal to the prefix and keys that matched only across the "|".
    if (item->w.size() > startingWith.size() && hasCharacterPrefix(item->w, startingWith)) {
      matches.push_back(item);
    }
  }
  std::stable_sort(matches.begin(), matches.end(), [](const Item* a, const Item* b) {
    if (a->c != b->c) return a->c > b->c;
    return timeOrder(a->t) > timeOrder(b->t);
  });
  if (matches.size() > static_cast<uint64_t>(limit)) matches.resize(static_cast<size_t>(limit));
  std::vector<Completion> result;
  result.reserve(matches.size());
  for (const Item* item : matches) {
    result.push_back({item->w, item->w.substr(startingWith.size()), item->c});
  }
  return result;
}

std::vector<UserLexicon::Follower> UserLexicon::followers(std::string_view of) const {
  std::vector<Follower> result;
  const FollowerTable* next = bigrams_.get(of);
  if (next == nullptr) return result;
  result.reserve(next->size());
  for (const auto& [text, count] : *next) result.push_back({text, count});
  std::stable_sort(result.begin(), result.end(),
                   [](const Follower& a, const Follower& b) { return a.count > b.count; });
  return result;
}

// ---- Scoring helpers ---------------------------------------------------------------------------

int64_t UserLexicon::bonus(int64_t count, double lastUsed) {
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return bonus(count, lastUsed, now);
}

int64_t UserLexicon::bonus(int64_t count, double lastUsed, double now) {
  if (count < 1) return 0;
  int64_t result = 1000 + 3000 * std::min<int64_t>(count, 5);
  if (lastUsed > 0) {
    const double age = (now - lastUsed) / kSecondsPerDay;
    if (age >= 0) {
      result += truncatedToInt64(kRecencyBonus * std::exp(-age / kRecencyDays));
    } else if (age < 0) {  // a last use in the future; a NaN age (NaN clock) adds nothing
      result += static_cast<int64_t>(kRecencyBonus);
    }
  }
  return result;
}

std::string UserLexicon::t9Digits(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  if (isAscii(text)) {
    for (size_t i = 0; i < text.size(); ++i) {
      // CR LF is one character.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      digits += t9Digit(static_cast<unsigned char>(text[i]));
    }
    return digits;
  }
  for (const auto& character : text::characters(text)) {
    digits += character.size() == 1 ? t9Digit(static_cast<unsigned char>(character[0])) : '9';
  }
  return digits;
}

std::string UserLexicon::itemKey(std::string_view word, std::string_view pinyin) {
  std::string key;
  key.reserve(word.size() + 1 + pinyin.size());
  key += word;
  key += '|';
  key += pinyin;
  return key;
}

}  // namespace torvik
