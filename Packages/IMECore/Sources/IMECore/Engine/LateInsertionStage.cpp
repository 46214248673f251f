#include "IMECore/Engine/LateInsertionStage.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "IMECore/Auxiliary/EmojiLexicon.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Engine/SpecialCandidates.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

constexpr std::string_view kCorrection = "纠错";

using Candidates = std::vector<Candidate>;
using TypoSidePath = decoder::TypoSidePath;

// `position` clamped into the list, so a position from any tuning value is a valid insertion
// index.
size_t clampedIndex(int64_t position, size_t size) {
  if (position <= 0) return 0;
  return std::min(static_cast<size_t>(position), size);
}

// Whether `top - score <= margin`, without overflowing on extreme scores.
bool withinMargin(int64_t top, int64_t score, int64_t margin) {
  int64_t difference = 0;
  if (__builtin_sub_overflow(top, score, &difference)) return top < score;
  return difference <= margin;
}

void insertAt(Candidates& candidates, int64_t position, Candidate candidate) {
  const auto index = clampedIndex(position, candidates.size());
  candidates.insert(candidates.begin() + static_cast<ptrdiff_t>(index), std::move(candidate));
}

Candidate made(std::string text, int64_t consumed, Candidate::Kind kind) {
  return Candidate(std::move(text), consumed, {}, kind, 0);
}

bool startsUpperCase(std::string_view text) {
  if (text.empty()) return false;
  return u_isupper(static_cast<UChar32>(text::firstScalar(text)));
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return text::lowercased(a) == text::lowercased(b);
}

std::vector<std::string> pathSyllables(std::span<const Edge> path) {
  std::vector<std::string> out;
  for (const auto& edge : path) out.insert(out.end(), edge.syllables.begin(), edge.syllables.end());
  return out;
}

bool consumesAll(const Candidate& candidate, int64_t n) { return candidate.consumed == n; }

bool isCovered(const Candidates& candidates, int64_t n) {
  return std::ranges::any_of(candidates, [n](const Candidate& c) { return consumesAll(c, n); });
}

void removeText(Candidates& candidates, std::string_view text) {
  std::erase_if(candidates, [text](const Candidate& c) { return c.text == text; });
}

// The derived facts about the input that the English and raw-letter steps share.
struct InputShape {
  std::string w;    // the input without apostrophes, case kept
  std::string raw;  // the cleaned letters joined
  int64_t n = 0;
  bool nonPinyin = false;  // a token is neither a syllable nor the start of one
  bool headFull = true;    // every token but the last is a whole syllable
  bool anyPartial = false;
};

InputShape shapeOf(const LateInsertionInput& in) {
  InputShape shape;
  for (const char c : in.input) {
    if (c != '\'') shape.w += c;
  }
  for (const auto& letter : in.letters) shape.raw += letter;
  shape.n = static_cast<int64_t>(in.letters.size());
  const auto& prefixes = Pinyin::prefixes();
  for (size_t i = 0; i < in.tokens.size(); ++i) {
    const auto& token = in.tokens[i];
    if (!token.isFullSyllable) {
      shape.anyPartial = true;
      if (!prefixes.contains(token.text)) shape.nonPinyin = true;
      if (i + 1 < in.tokens.size()) shape.headFull = false;
    }
  }
  return shape;
}

// The late insertions of one exact query, one step each, run in the order of the list: each step
// places its candidates relative to what the steps before it left.
class LateInsertion {
 public:
  LateInsertion(const PinyinEngine& engine, const DecodeContext& ctx, const LateInsertionInput& in,
                Candidates& candidates, TextSet& seen)
      : engine_(engine),
        tuning_(engine.tuning()),
        ctx_(ctx),
        in_(in),
        shape_(shapeOf(in)),
        n_(shape_.n),
        wLength_(static_cast<int64_t>(text::characterCount(shape_.w))),
        upperFirst_(startsUpperCase(shape_.w)),
        candidates_(candidates),
        seen_(seen) {}

  // English words the letters may spell, near the top when the letters do not read as pinyin.
  void englishWords() {
    if (n_ == 1 || !tuning_.englishMixEnabled) return;
    const bool isWord = engine_.english().contains(shape_.w);
    const std::vector<std::string> list = englishList(isWord);
    const int64_t base = englishBase(isWord);
    for (size_t j = 0; j < list.size(); ++j) {
      const auto& word = list[j];
      if (word.empty() || seen_.contains(word) || engine_.isBlocked(word)) continue;
      seen_.insert(word);
      insertAt(candidates_, base + static_cast<int64_t>(j),
               made(word, n_, Candidate::Kind::english));
    }
  }

  // Emoji for the leading Chinese candidates, behind the first two.
  void emoji() {
    if (!tuning_.emojiEnabled) return;
    const auto first = std::ranges::find_if(
        candidates_, [](const Candidate& c) { return c.kind != Candidate::Kind::english; });
    if (first == candidates_.end()) return;
    const auto& stops = LateInsertionStage::emojiStopChars();
    const auto lookable = [&stops](const std::string& t) {
      return text::characterCount(t) > 1 || !stops.contains(t);
    };
    std::vector<std::string> gathered;
    const size_t head = std::min<size_t>(4, candidates_.size());
    for (size_t i = 0; i < head; ++i) {
      const auto& c = candidates_[i];
      if (!consumesAll(c, n_) || c.kind == Candidate::Kind::english || !lookable(c.text)) continue;
      for (auto& e : engine_.emoji().emojis(c.text)) gathered.push_back(std::move(e));
    }
    if (gathered.empty() && lookable(first->text)) gathered = engine_.emoji().emojis(first->text);
    const auto base = std::min<int64_t>(static_cast<int64_t>(candidates_.size()), 2);
    for (size_t k = 0; k < std::min<size_t>(2, gathered.size()); ++k) {
      const auto& e = gathered[k];
      if (e.empty() || seen_.contains(e) || engine_.isBlocked(e)) continue;
      seen_.insert(e);
      insertAt(candidates_, base + static_cast<int64_t>(k), made(e, n_, Candidate::Kind::emoji));
    }
  }

  // The typed letters themselves when nothing covers the input.
  void rawLetters() {
    if (isCovered(candidates_, n_) || shape_.w.empty() || engine_.isBlocked(shape_.w) ||
        seen_.contains(shape_.w)) {
      return;
    }
    seen_.insert(shape_.w);
    candidates_.push_back(made(shape_.w, n_, Candidate::Kind::raw));
  }

  // Hot words replace whatever else holds their text, and are placed even when blocked.
  void hotWords() {
    const auto& table = Decoder::hotWords();
    const auto hot = table.find(shape_.raw);
    if (hot == table.end()) return;
    for (size_t i = 0; i < hot->second.size(); ++i) {
      const auto& phrase = hot->second[i];
      removeText(candidates_, phrase);
      seen_.insert(phrase);
      insertAt(candidates_, static_cast<int64_t>(i), made(phrase, n_, Candidate::Kind::symbol));
    }
  }

  // Date and time, kept behind the current top candidate.
  void datesAndTimes() {
    auto special =
        SpecialCandidates::forKey(shape_.raw, n_, engine_.clockNow(), engine_.timeZone());
    for (size_t k = 0; k < special.size(); ++k) {
      if (seen_.contains(special[k].text)) continue;
      seen_.insert(special[k].text);
      insertAt(candidates_, static_cast<int64_t>(k) + 1, std::move(special[k]));
    }
  }

  // Live-correction sentences from the decoder's typo side paths: when the input decodes as
  // typed, the best corrected readings within a margin of the best one as typed.
  void liveCorrections() {
    const TypoSidePath* top = liveReference();
    if (!top) return;
    std::vector<const TypoSidePath*> chosen;
    std::vector<std::string> chosenTexts;
    chooseLiveCorrections(*top, chosen, chosenTexts);
    for (size_t i = 0; i < chosen.size(); ++i) placeLiveCorrection(i, *chosen[i], chosenTexts[i]);
  }

  // The literal sentence held back by the decoding step, just after the first correction.
  void literalSentence() {
    const auto& literal = in_.literalSentence;
    if (!literal || seen_.contains(literal->text) || engine_.isBlocked(literal->text)) return;
    seen_.insert(literal->text);
    const auto correction = std::ranges::find_if(
        candidates_, [](const Candidate& c) { return c.comment == kCorrection; });
    const int64_t q = correction == candidates_.end()
                          ? 0
                          : static_cast<int64_t>(correction - candidates_.begin());
    insertAt(candidates_, std::max(q + 1, tuning_.literalSentencePosition), *literal);
  }

 private:
  // The English words in their order: the typed word, its completions when the letters are not
  // pinyin or start upper case, then common words it begins.
  [[nodiscard]] std::vector<std::string> englishList(bool isWord) const {
    const EnglishLexicon& words = engine_.english();
    std::vector<std::string> list;
    if (isWord) list.push_back(EnglishLexicon::applyCase(shape_.w, shape_.w));
    if (shape_.nonPinyin || upperFirst_) {
      for (const auto& c : words.completions(shape_.w, 4)) {
        list.push_back(EnglishLexicon::applyCase(shape_.w, c));
      }
    }
    if (wLength_ < 3 || wLength_ > 14 || !shape_.anyPartial) return list;
    std::vector<std::string> extra;
    for (const auto& r : words.rankedCompletions(shape_.w, 3)) {
      std::string word = upperFirst_ ? EnglishLexicon::applyCase(shape_.w, r) : r;
      const bool known = std::ranges::any_of(
          list, [&](const std::string& l) { return equalIgnoringCase(l, word); });
      if (!known) extra.push_back(std::move(word));
    }
    if (extra.empty()) return list;
    // A typed rare word is less likely meant than the common words it begins.
    if (!list.empty() && equalIgnoringCase(list.front(), shape_.w) &&
        !words.isCommon(list.front())) {
      list.insert(list.begin(), extra.begin(), extra.end());
    } else {
      list.insert(list.end(), extra.begin(), extra.end());
    }
    return list;
  }

  // Where the English words go: first when nothing covers the input or it reads as English,
  // else behind the first two or three Chinese candidates.
  [[nodiscard]] int64_t englishBase(bool isWord) const {
    const bool covered = isCovered(candidates_, n_);
    const auto size = static_cast<int64_t>(candidates_.size());
    if (tuning_.legacyMode) {
      return (!shape_.headFull || shape_.nonPinyin || upperFirst_) ? 0 : std::min<int64_t>(2, size);
    }
    if (!covered || upperFirst_ ||
        ((!shape_.headFull || shape_.nonPinyin) && wLength_ >= 4 && isWord)) {
      return 0;
    }
    return std::min<int64_t>(size, shape_.headFull && !shape_.nonPinyin ? 2 : 3);
  }

  // Whether a side path reads the input as typed (the reading the corrections are measured
  // against).
  [[nodiscard]] bool isBase(const TypoSidePath& side) const {
    return tuning_.typoLiveTail ? !side.typo : decoder::isLiteral(side.path, shape_.raw);
  }

  // The best side path as typed that holds no personal word; none when live corrections do not
  // apply to this input or the best decoding is itself a correction.
  [[nodiscard]] const TypoSidePath* liveReference() const {
    const auto& sides = in_.sidePaths;
    bool liveReady = tuning_.typoLiveMargin >= 0 && !tuning_.legacyMode &&
                     ctx_.layout().correctsLive() && in_.tokens.size() >= 2 && n_ >= 3 &&
                     !in_.best.empty();
    if (liveReady) {
      if (tuning_.typoLiveTail) {
        const TypoSidePath* head = nullptr;
        for (const auto& side : sides) {
          if (!side.extra && (!head || side.score > head->score)) head = &side;
        }
        liveReady = head && !head->typo;
      } else {
        liveReady = decoder::isLiteral(in_.best, shape_.raw);
      }
    }
    if (!liveReady) return nullptr;
    const TypoSidePath* top = nullptr;
    for (const auto& side : sides) {
      if (!isBase(side) || (top && side.score <= top->score)) continue;
      if (std::ranges::any_of(side.path, [&](const Edge& e) {
            return WordCandidateStage::isPersonalWord(engine_, e);
          })) {
        continue;
      }
      top = &side;
    }
    return top;
  }

  // Up to `typoLiveCount` corrected side paths of distinct texts, best first, within the margin
  // of `top`.
  void chooseLiveCorrections(const TypoSidePath& top, std::vector<const TypoSidePath*>& chosen,
                             std::vector<std::string>& chosenTexts) const {
    std::vector<const TypoSidePath*> options;
    for (const auto& side : in_.sidePaths) {
      // An empty path would place an empty text.
      if (!isBase(side) && !side.path.empty() && decoder::isSpelled(side.path)) {
        options.push_back(&side);
      }
    }
    std::ranges::stable_sort(options, std::greater<>{},
                             [](const TypoSidePath* side) { return side->score; });
    const size_t wanted =
        tuning_.typoLiveCount <= 0 ? 1 : static_cast<size_t>(tuning_.typoLiveCount);
    for (const auto* option : options) {
      if (chosen.size() >= wanted) break;
      if (!withinMargin(top.score, option->score, tuning_.typoLiveMargin)) continue;
      std::string t = decoder::pathText(option->path);
      if (std::ranges::find(chosenTexts, t) != chosenTexts.end()) continue;
      chosen.push_back(option);
      chosenTexts.push_back(std::move(t));
    }
  }

  // The i-th chosen correction at `typoLivePosition` + i, unless its text already stands there
  // or above (or, with the live tail, an ordinary candidate of that text moves up instead).
  void placeLiveCorrection(size_t i, const TypoSidePath& side, const std::string& t) {
    const size_t p = clampedIndex(
        saturating::add(tuning_.typoLivePosition, static_cast<int64_t>(i)), candidates_.size());
    if (tuning_.typoLiveTail) {
      // An ordinary candidate of the same text further down is moved up instead of doubled.
      const auto later = std::find_if(
          candidates_.begin() + static_cast<ptrdiff_t>(p) + (p < candidates_.size() ? 1 : 0),
          candidates_.end(), [&](const Candidate& c) { return c.text == t && consumesAll(c, n_); });
      if (later != candidates_.end() && later->comment != kCorrection) {
        Candidate moved = std::move(*later);
        candidates_.erase(later);
        insertAt(candidates_, static_cast<int64_t>(p), std::move(moved));
        return;
      }
    }
    if (engine_.isBlocked(t)) return;
    const auto already = std::find_if(candidates_.begin(), candidates_.end(),
                                      [&](const Candidate& c) { return c.text == t; });
    if (already != candidates_.end() && static_cast<size_t>(already - candidates_.begin()) <= p) {
      return;
    }
    removeText(candidates_, t);
    seen_.insert(t);
    const auto& path = side.path;
    int64_t score = 0;
    for (const auto& edge : path) score = saturating::add(score, edge.score);
    Candidate correction(t, n_, pathSyllables(path),
                         path.size() == 1 ? Candidate::Kind::word : Candidate::Kind::sentence,
                         score);
    correction.comment = std::string(kCorrection);
    insertAt(candidates_, static_cast<int64_t>(p), std::move(correction));
  }

  const PinyinEngine& engine_;
  const EngineTuning& tuning_;
  const DecodeContext& ctx_;
  const LateInsertionInput& in_;
  const InputShape shape_;
  const int64_t n_;
  const int64_t wLength_;  // characters of the input as typed, apostrophes left out
  const bool upperFirst_;
  Candidates& candidates_;
  TextSet& seen_;
};

}  // namespace

const std::set<std::string, std::less<>>& LateInsertionStage::emojiStopChars() {
  static const std::set<std::string, std::less<>> chars = {
      "的", "地", "得", "了", "是", "我", "你", "他", "她", "它", "在", "有", "不", "一", "二",
      "三", "四", "五", "六", "七", "八", "九", "十", "个", "这", "那", "和", "就", "也", "都",
      "要", "会", "对", "说", "吗", "吧", "呢", "啊", "上", "下", "中", "大", "小", "来", "去",
      "到", "为", "以", "子", "自", "已", "意", "西", "系", "时", "事", "实", "使"};
  return chars;
}

void LateInsertionStage::insert(const DecodeContext& ctx, const LateInsertionInput& in,
                                Candidates& candidates, TextSet& seen) const {
  if (in.letters.empty()) return;
  LateInsertion late(engine_, ctx, in, candidates, seen);
  late.englishWords();
  late.emoji();
  late.rawLetters();
  late.hotWords();
  late.datesAndTimes();
  late.liveCorrections();
  late.literalSentence();
}

const std::set<std::string, std::less<>>& PinyinEngine::emojiStopChars() {
  return LateInsertionStage::emojiStopChars();
}

}  // namespace torvik
