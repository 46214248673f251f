#include "IMECore/English/EnglishLexicon.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "IMECore/Lexicon/ResourceLog.h"
#include "IMECore/Pinyin/Pinyin.h"
#include "IMECore/Text/Text.h"

namespace torvik {

namespace {

template <class T>
using StringMap = std::unordered_map<std::string, T, EnglishLexicon::StringHash, std::equal_to<>>;

constexpr std::array<std::string_view, 27> kTwoLetterWords = {
    "am", "an", "as", "at", "be", "by", "do", "go", "he", "hi", "if", "in", "is", "it",
    "me", "my", "no", "of", "oh", "ok", "on", "or", "so", "to", "up", "us", "we"};

constexpr std::array<std::string_view, 63> kCommonPhrases = {"good morning",
                                                             "good night",
                                                             "good afternoon",
                                                             "good evening",
                                                             "good luck",
                                                             "good job",
                                                             "thank you",
                                                             "thank you so much",
                                                             "thank you very much",
                                                             "thanks a lot",
                                                             "see you",
                                                             "see you later",
                                                             "see you tomorrow",
                                                             "see you soon",
                                                             "nice to meet you",
                                                             "how are you",
                                                             "i love you",
                                                             "i miss you",
                                                             "love you",
                                                             "miss you",
                                                             "happy birthday",
                                                             "happy new year",
                                                             "merry christmas",
                                                             "happy holidays",
                                                             "excuse me",
                                                             "no problem",
                                                             "never mind",
                                                             "of course",
                                                             "by the way",
                                                             "take care",
                                                             "well done",
                                                             "sounds good",
                                                             "my pleasure",
                                                             "you are welcome",
                                                             "oh my god",
                                                             "i am sorry",
                                                             "i see",
                                                             "let me know",
                                                             "talk to you later",
                                                             "have a nice day",
                                                             "have a good day",
                                                             "good idea",
                                                             "good to know",
                                                             "got it",
                                                             "i got it",
                                                             "bye bye",
                                                             "see you again",
                                                             "welcome back",
                                                             "i know",
                                                             "i think so",
                                                             "me too",
                                                             "how about you",
                                                             "and you",
                                                             "not bad",
                                                             "just kidding",
                                                             "for example",
                                                             "happy weekend",
                                                             "have fun",
                                                             "have a good night",
                                                             "sweet dreams",
                                                             "good game",
                                                             "well played",
                                                             "nice job"};

// Keypad digit of 'a'..'z'.
constexpr std::string_view kT9Digits = "22233344455566677778889999";

constexpr size_t kCompletionScanLimit = 400;
constexpr size_t kSplitMinLetters = 5;
constexpr size_t kSplitMaxLetters = 40;
constexpr size_t kSplitMaxWordLetters = 16;
constexpr int64_t kSplitMaxWords = 5;

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isLowerAsciiLetter(char c) { return c >= 'a' && c <= 'z'; }

bool isLowerAsciiWord(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), isLowerAsciiLetter);
}

unsigned char foldAscii(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}

// Characters (grapheme clusters) of `s`; plain ASCII without CR is counted without ICU.
size_t characterCount(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') return text::characterCount(s);
  }
  return s.size();
}

std::string uppercased(std::string_view s) {
  if (isAscii(s)) return text::asciiUppercased(s);
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Whether one character is an upper-case letter: a single scalar with the Uppercase property, or a
// cluster that upper-casing keeps and lower-casing changes.
bool isUppercaseCharacter(std::string_view character) {
  const std::u32string scalars = text::scalars(character);
  if (scalars.size() == 1)
    return u_hasBinaryProperty(static_cast<UChar32>(scalars[0]), UCHAR_UPPERCASE);
  return !scalars.empty() && uppercased(character) == character &&
         text::lowercased(character) != character;
}

// Comparisons of a word's lower-cased form with an already lower-cased key, as unsigned bytes.
// ASCII words are folded in place; others go through full Unicode lower-casing.
int compareLowered(std::string_view word, std::string_view key) {
  if (!isAscii(word)) {
    const std::string lower = text::lowercased(word);
    const int c = std::string_view(lower).compare(key);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  const size_t n = std::min(word.size(), key.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char a = foldAscii(word[i]);
    const auto b = static_cast<unsigned char>(key[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (word.size() == key.size()) return 0;
  return word.size() < key.size() ? -1 : 1;
}

bool loweredStartsWith(std::string_view word, std::string_view key) {
  // Completions scan a whole word list on every key press, and nearly every word differs from the
  // key in its first letter: an ASCII character lowercases to one ASCII byte, the one foldAscii
  // gives, so that byte settles it before the word is looked at further.
  if (!key.empty() && !word.empty() && static_cast<unsigned char>(word[0]) < 0x80 &&
      foldAscii(word[0]) != static_cast<unsigned char>(key[0])) {
    return false;
  }
  if (!isAscii(word)) return text::lowercased(word).starts_with(key);
  if (word.size() < key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    if (foldAscii(word[i]) != static_cast<unsigned char>(key[i])) return false;
  }
  return true;
}

bool loweredEquals(std::string_view word, std::string_view key) {
  return compareLowered(word, key) == 0;
}

// Text with not one ASCII letter in it (a zeroed file) holds no word; an empty file is only empty.
bool holdsNoWord(std::string_view content) {
  return !content.empty() && std::none_of(content.begin(), content.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// ResourceLog::readText(path), refusing text that holds no word.
std::optional<std::string> readWordText(const std::filesystem::path& path) {
  auto content = ResourceLog::readText(path);
  if (content && holdsNoWord(*content)) {
    ResourceLog::refused(path, "no usable lines");
    return std::nullopt;
  }
  return content;
}

std::vector<std::string> nonEmptyLines(std::string_view content) {
  std::vector<std::string> out;
  for (std::string_view line : text::splitLinesAtLF(content, false)) out.emplace_back(line);
  return out;
}

// Pieces of `s` between occurrences of any of `separators`, empty pieces kept.
std::vector<std::string_view> splitAtAny(std::string_view s,
                                         std::initializer_list<std::string_view> separators) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  size_t i = 0;
  while (i < s.size()) {
    size_t matched = 0;
    for (std::string_view sep : separators) {
      if (s.substr(i).starts_with(sep)) {
        matched = sep.size();
        break;
      }
    }
    if (matched == 0) {
      ++i;
      continue;
    }
    pieces.push_back(s.substr(start, i - start));
    i += matched;
    start = i;
  }
  pieces.push_back(s.substr(start));
  return pieces;
}

// Position after the white space (Unicode White_Space, as a regular expression's \s) at `pos`.
size_t skipRegexSpace(std::string_view s, size_t pos) {
  const auto length = static_cast<int32_t>(std::min<size_t>(s.size(), INT32_MAX));
  auto i = static_cast<int32_t>(std::min<size_t>(pos, static_cast<size_t>(length)));
  while (i < length) {
    int32_t next = i;
    UChar32 c = 0;
    U8_NEXT(s.data(), next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    i = next;
  }
  return static_cast<size_t>(i);
}

// Removes leading part-of-speech labels: white space, then one or more groups of lower-case ASCII
// letters followed by a full stop and optional white space. Nothing is removed without a group.
std::string_view stripLeadingLabels(std::string_view s) {
  size_t pos = skipRegexSpace(s, 0);
  std::optional<size_t> end;
  for (;;) {
    size_t q = pos;
    while (q < s.size() && isLowerAsciiLetter(s[q])) ++q;
    if (q == pos || q >= s.size() || s[q] != '.') break;
    pos = skipRegexSpace(s, q + 1);
    end = pos;
  }
  return end ? s.substr(*end) : s;
}

// Removes every note in round brackets, half- or full-width, matched opener to the next closer.
std::string stripBracketNotes(std::string_view s) {
  constexpr std::string_view kOpenFull = "（";
  constexpr std::string_view kCloseFull = "）";
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t openerLength = 0;
    if (s[i] == '(') {
      openerLength = 1;
    } else if (s.substr(i).starts_with(kOpenFull)) {
      openerLength = kOpenFull.size();
    }
    if (openerLength == 0) {
      out.push_back(s[i++]);
      continue;
    }
    std::optional<size_t> after;
    for (size_t j = i + openerLength; j < s.size(); ++j) {
      if (s[j] == ')') {
        after = j + 1;
        break;
      }
      if (s.substr(j).starts_with(kCloseFull)) {
        after = j + kCloseFull.size();
        break;
      }
    }
    if (after) {
      i = *after;
    } else {
      out.append(s.substr(i, openerLength));
      i += openerLength;
    }
  }
  return out;
}

std::string removeAll(std::string_view s, std::string_view needle) {
  std::string out;
  size_t start = 0;
  for (size_t hit = s.find(needle); hit != std::string_view::npos; hit = s.find(needle, start)) {
    out.append(s.substr(start, hit - start));
    start = hit + needle.size();
  }
  out.append(s.substr(start));
  return out;
}

bool hasCommonIdeograph(std::string_view s) {
  for (char32_t c : text::scalars(s)) {
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
  }
  return false;
}

bool readsAsPinyin(std::string_view word) {
  const std::vector<PinyinToken> tokens = Pinyin::segment(word);
  return !tokens.empty() && std::all_of(tokens.begin(), tokens.end(),
                                        [](const PinyinToken& t) { return t.isFullSyllable; });
}

}  // namespace

struct EnglishLexicon::Tables {
  std::vector<std::string> words;
  std::vector<std::string> ranked;
  T9Index t9Index;
  StringMap<int64_t> rankOf;
  StringMap<std::string> meanings;
};

struct EnglishLexicon::State {
  std::mutex lock;
  std::condition_variable finishedChanged;
  std::shared_ptr<const Tables> tables;  // null until loaded
  bool finished = false;
  std::atomic<bool> cancelled{false};
};

EnglishLexicon::EnglishLexicon(std::optional<std::filesystem::path> url, Executor executor)
    : state_(std::make_shared<State>()) {
  if (!url) {
    state_->finished = true;
    return;
  }
  Job job = [state = state_, path = std::move(*url)] {
    std::shared_ptr<const Tables> tables;
    if (!state->cancelled.load()) tables = loadTables(path, *state);
    {
      std::lock_guard guard(state->lock);
      if (tables && !state->cancelled.load()) state->tables = std::move(tables);
      state->finished = true;
    }
    state->finishedChanged.notify_all();
  };
  if (executor) {
    executor(std::move(job));
    return;
  }
  try {
    loader_ = std::thread(job);
  } catch (const std::system_error&) {
    // No thread to be had: load on the caller's thread rather than stay empty for good.
    job();
  }
}

EnglishLexicon::~EnglishLexicon() {
  state_->cancelled.store(true);
  if (loader_.joinable()) loader_.join();
}

void EnglishLexicon::waitUntilLoaded() const {
  std::unique_lock guard(state_->lock);
  state_->finishedChanged.wait(guard, [&] { return state_->finished; });
}

std::shared_ptr<const EnglishLexicon::Tables> EnglishLexicon::snapshot() const {
  std::lock_guard guard(state_->lock);
  return state_->tables;
}

std::optional<std::string> EnglishLexicon::meaning(std::string_view text) const {
  if (text.find(' ') != std::string_view::npos) return std::nullopt;
  const std::string key = text::lowercased(text);
  std::lock_guard guard(state_->lock);
  if (!state_->tables) return std::nullopt;
  const auto& meanings = state_->tables->meanings;
  const auto it = meanings.find(key);
  if (it == meanings.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> EnglishLexicon::t9Matches(std::string_view digits, int64_t limit) const {
  if (limit <= 0) return {};
  std::lock_guard guard(state_->lock);
  if (!state_->tables) return {};
  const auto& index = state_->tables->t9Index;
  const auto it = index.find(digits);
  if (it == index.end()) return {};
  const size_t n = std::min(it->second.size(), static_cast<size_t>(limit));
  return {it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(n)};
}

bool EnglishLexicon::isCommon(std::string_view word) const {
  const auto tables = snapshot();
  if (!tables) return false;
  const std::string key = text::lowercased(word);
  return std::any_of(tables->ranked.begin(), tables->ranked.end(),
                     [&](const std::string& w) { return loweredEquals(w, key); });
}

bool EnglishLexicon::contains(std::string_view word) const {
  const auto tables = snapshot();
  if (!tables) return false;
  const std::string key = text::lowercased(word);
  const auto b = static_cast<size_t>(lowerBound(tables->words, key));
  return b < tables->words.size() && loweredEquals(tables->words[b], key);
}

std::vector<std::string> EnglishLexicon::completions(std::string_view prefix, int64_t limit) const {
  const std::string key = text::lowercased(prefix);
  if (key.empty() || limit <= 0) return {};
  const auto tables = snapshot();
  if (!tables) return {};
  const auto& words = tables->words;
  struct Found {
    size_t length;
    std::string_view word;
  };
  std::vector<Found> found;
  for (auto i = static_cast<size_t>(lowerBound(words, key));
       i < words.size() && found.size() < kCompletionScanLimit && loweredStartsWith(words[i], key);
       ++i) {
    found.push_back({characterCount(words[i]), words[i]});
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.length != b.length) return a.length < b.length;
    return a.word < b.word;
  });
  const size_t n = std::min(found.size(), static_cast<size_t>(limit));
  std::vector<std::string> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.emplace_back(found[i].word);
  return out;
}

std::vector<std::string> EnglishLexicon::rankedCompletions(std::string_view prefix,
                                                           int64_t limit) const {
  if (limit <= 0) return {};
  const auto tables = snapshot();
  if (!tables) return {};
  const std::string key = text::lowercased(prefix);
  const size_t keyLength = characterCount(key);
  std::vector<std::string> out;
  for (const std::string& w : tables->ranked) {
    if (!loweredStartsWith(w, key) || characterCount(w) <= keyLength) continue;
    out.push_back(w);
    if (out.size() >= static_cast<size_t>(limit)) break;
  }
  return out;
}

std::optional<std::vector<std::string>> EnglishLexicon::phraseSplit(std::string_view text) const {
  const std::string lower = text::lowercased(text);
  // After the letter check every character is one byte, so byte positions are letter positions.
  if (!isLowerAsciiWord(lower)) return std::nullopt;
  const size_t n = lower.size();
  if (n < kSplitMinLetters || n > kSplitMaxLetters) return std::nullopt;
  const auto tables = snapshot();
  if (!tables || tables->rankOf.empty()) return std::nullopt;
  const auto& rankOf = tables->rankOf;

  auto costOf = [&](std::string_view w) -> std::optional<int64_t> {
    switch (w.size()) {
      case 1:
        if (w == "a" || w == "i") return 0;
        return std::nullopt;
      case 2:
        if (std::find(kTwoLetterWords.begin(), kTwoLetterWords.end(), w) != kTwoLetterWords.end()) {
          return 0;
        }
        return std::nullopt;
      default: {
        const auto it = rankOf.find(w);
        if (it == rankOf.end()) return std::nullopt;
        if (w.size() == 3 && it->second != 0) return std::nullopt;
        return it->second;
      }
    }
  };

  struct Step {
    int64_t words = 0;
    int64_t cost = 0;
    size_t previous = 0;
  };
  std::vector<std::optional<Step>> best(n + 1);
  best[0] = Step{};
  for (size_t p = 0; p < n; ++p) {
    if (!best[p] || best[p]->words >= kSplitMaxWords) continue;
    const Step from = *best[p];
    for (size_t e = p + 1; e <= std::min(p + kSplitMaxWordLetters, n); ++e) {
      const auto cost = costOf(std::string_view(lower).substr(p, e - p));
      if (!cost) continue;
      const Step candidate{from.words + 1, from.cost + *cost, p};
      auto& at = best[e];
      if (!at || candidate.words < at->words ||
          (candidate.words == at->words && candidate.cost < at->cost)) {
        at = candidate;
      }
    }
  }
  if (!best[n] || best[n]->words < 2) return std::nullopt;

  std::vector<std::string> words;
  for (size_t e = n; e > 0;) {
    const size_t p = best[e]->previous;
    words.emplace_back(lower.substr(p, e - p));
    e = p;
  }
  std::reverse(words.begin(), words.end());
  for (const std::string& w : words) {
    if (w.size() < 4 || readsAsPinyin(w)) return std::nullopt;
  }
  return words;
}

void EnglishLexicon::withWords(
    const std::function<void(const std::vector<std::string>&)>& body) const {
  static const std::vector<std::string> kNoWords;
  std::lock_guard guard(state_->lock);
  body(state_->tables ? state_->tables->words : kNoWords);
}

int64_t EnglishLexicon::lowerBound(const std::vector<std::string>& words, std::string_view key) {
  size_t low = 0;
  size_t high = words.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (compareLowered(words[mid], key) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return static_cast<int64_t>(low);
}

std::optional<std::string> EnglishLexicon::phraseCompletion(std::string_view input) {
  const std::string lower = text::lowercased(input);
  auto joined = [](std::string_view phrase) {
    std::string out;
    for (char c : phrase) {
      if (c != ' ') out.push_back(c);
    }
    return out;
  };
  for (std::string_view phrase : kCommonPhrases) {
    if (joined(phrase) == lower) return std::string(phrase);
  }
  // The phrases are ASCII, so an input that is a byte prefix of one is ASCII too and its bytes
  // count its characters.
  for (std::string_view phrase : kCommonPhrases) {
    const std::string c = joined(phrase);
    const size_t firstWord = std::min(phrase.find(' '), phrase.size());
    if (lower.size() < c.size() && lower.size() >= firstWord + 2 && c.starts_with(lower)) {
      return std::string(phrase);
    }
  }
  return std::nullopt;
}

std::string EnglishLexicon::phraseText(const std::vector<std::string>& words,
                                       std::string_view input) {
  std::string text;
  for (const std::string& w : words) {
    if (!text.empty()) text.push_back(' ');
    text += (w == "i") ? std::string("I") : w;
  }
  return applyCase(input, text);
}

std::string EnglishLexicon::applyCase(std::string_view of, std::string_view to) {
  if (of.empty()) return std::string(to);
  if (characterCount(of) >= 2 && uppercased(of) == of) return uppercased(to);
  const std::string typedFirst = text::characterPrefix(of, 1);
  if (isUppercaseCharacter(typedFirst)) {
    const std::string first = text::characterPrefix(to, 1);
    return uppercased(first) + std::string(to.substr(first.size()));
  }
  return std::string(to);
}

std::optional<std::string> EnglishLexicon::t9Code(std::string_view word) {
  const std::string lower = text::lowercased(word);
  if (lower.empty()) return std::nullopt;
  std::string code;
  code.reserve(lower.size());
  for (char c : lower) {
    if (!isLowerAsciiLetter(c)) return std::nullopt;
    code.push_back(kT9Digits[static_cast<size_t>(c - 'a')]);
  }
  return code;
}

EnglishLexicon::T9Index EnglishLexicon::buildT9Index(const std::vector<std::string>& ranked,
                                                     const std::vector<std::string>& words) {
  T9Index index;
  std::unordered_set<std::string, StringHash, std::equal_to<>> seen;
  auto add = [&](const std::string& w) {
    const size_t length = characterCount(w);
    if (length < 2 || length > 16) return;
    const auto code = t9Code(w);
    if (!code) return;
    if (!seen.insert(text::lowercased(w)).second) return;
    index[*code].push_back(w);
  };
  for (const std::string& w : ranked) add(w);
  for (const std::string& w : words) add(w);
  if (const auto it = index.find(std::string_view("65")); it != index.end()) {
    auto& list = it->second;
    const auto ok = std::find(list.begin(), list.end(), "OK");
    if (ok != list.end() && ok != list.begin()) std::rotate(list.begin(), ok, ok + 1);
  }
  return index;
}

std::optional<std::string> EnglishLexicon::shortMeaning(std::string_view raw) {
  std::string_view head;
  for (std::string_view piece : splitAtAny(raw, {"；", ";"})) {
    if (!piece.empty()) {
      head = piece;
      break;
    }
  }
  const std::string cleaned = removeAll(stripBracketNotes(stripLeadingLabels(head)), "……");

  std::vector<std::string_view> pieces;
  for (std::string_view piece : splitAtAny(cleaned, {"，", ",", "、"})) {
    const std::string_view trimmed = text::trimWhitespace(piece);
    if (!trimmed.empty()) pieces.push_back(trimmed);
  }
  if (pieces.empty()) return std::nullopt;
  const size_t firstLength = characterCount(pieces[0]);
  if (!hasCommonIdeograph(pieces[0]) && firstLength >= 7) return std::nullopt;
  if (pieces.size() >= 2 && firstLength + characterCount(pieces[1]) <= 5) {
    return std::string(pieces[0]) + "，" + std::string(pieces[1]);
  }
  return std::string(pieces[0]);
}

const std::map<char, int64_t>& EnglishLexicon::t9Keys() {
  static const std::map<char, int64_t> keys = [] {
    std::map<char, int64_t> m;
    for (size_t i = 0; i < kT9Digits.size(); ++i) {
      m.emplace(static_cast<char>('a' + i), kT9Digits[i] - '0');
    }
    return m;
  }();
  return keys;
}

const std::array<std::string_view, 27>& EnglishLexicon::twoLetterWords() { return kTwoLetterWords; }

const std::array<std::string_view, 63>& EnglishLexicon::commonPhrases() { return kCommonPhrases; }

std::shared_ptr<const EnglishLexicon::Tables> EnglishLexicon::loadTables(
    const std::filesystem::path& url, const State& state) {
  auto cancelled = [&state] { return state.cancelled.load(); };
  const auto wordText = readWordText(url);
  if (!wordText) return nullptr;
  auto tables = std::make_shared<Tables>();
  tables->words = nonEmptyLines(*wordText);
  const std::filesystem::path folder = url.parent_path();
  if (const auto rankText = readWordText(folder / "english_rank.txt")) {
    tables->ranked = nonEmptyLines(*rankText);
  }
  if (cancelled()) return nullptr;
  tables->t9Index = buildT9Index(tables->ranked, tables->words);
  if (cancelled()) return nullptr;

  auto& rankOf = tables->rankOf;
  for (const std::string& w : tables->ranked) {
    if (isLowerAsciiWord(w)) rankOf.insert_or_assign(w, 0);
  }
  if (const auto dictText = readWordText(folder / "en_dict.tsv")) {
    for (std::string_view line : text::splitLinesAtLF(*dictText, false)) {
      const auto fields = text::split(line, '\t', true);
      if (fields.empty()) continue;
      if (fields.size() >= 3) {
        if (auto shortText = shortMeaning(fields[2])) {
          tables->meanings.insert_or_assign(std::string(fields[0]), std::move(*shortText));
        }
      }
      // Every a-z word of four or more letters counts as a known word, with or without a meaning.
      if (fields[0].size() >= 4 && isLowerAsciiWord(fields[0])) {
        rankOf.try_emplace(std::string(fields[0]), 1);
      }
    }
  }
  for (std::string_view phrase : kCommonPhrases) {
    for (std::string_view w : text::split(phrase, ' ', false)) {
      if (w.size() >= 3) rankOf.insert_or_assign(std::string(w), 0);
    }
  }
  if (cancelled()) return nullptr;
  return tables;
}

}  // namespace torvik
