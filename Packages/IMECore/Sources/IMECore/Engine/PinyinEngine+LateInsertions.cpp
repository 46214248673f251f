#include <unicode/uchar.h>

#include <algorithm>
#include <limits>

#include "IMECore/Auxiliary/EmojiLexicon.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

constexpr std::string_view kCorrection = "纠错";

using Candidates = std::vector<Candidate>;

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

std::string pathText(std::span<const Edge> path) {
  std::string out;
  for (const auto& edge : path) out += edge.word;
  return out;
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

InputShape shapeOf(const PinyinEngine::LateInsertionInput& in) {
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

}  // namespace

const std::set<std::string, std::less<>>& PinyinEngine::emojiStopChars() {
  static const std::set<std::string, std::less<>> chars = {
      "的", "地", "得", "了", "是", "我", "你", "他", "她", "它", "在", "有", "不", "一", "二",
      "三", "四", "五", "六", "七", "八", "九", "十", "个", "这", "那", "和", "就", "也", "都",
      "要", "会", "对", "说", "吗", "吧", "呢", "啊", "上", "下", "中", "大", "小", "来", "去",
      "到", "为", "以", "子", "自", "已", "意", "西", "系", "时", "事", "实", "使"};
  return chars;
}

void PinyinEngine::insertLateCandidates(const DecodeContext& ctx, const LateInsertionInput& in,
                                        Candidates& candidates, TextSet& seen) {
  if (in.letters.empty()) return;
  const InputShape shape = shapeOf(in);
  const int64_t n = shape.n;
  const auto wLength = static_cast<int64_t>(text::characterCount(shape.w));
  const bool upperFirst = startsUpperCase(shape.w);

  // English words the letters may spell.
  if (n != 1 && englishMixEnabled) {
    const EnglishLexicon& words = english();
    const bool isWord = words.contains(shape.w);
    std::vector<std::string> list;
    if (isWord) list.push_back(EnglishLexicon::applyCase(shape.w, shape.w));
    if (shape.nonPinyin || upperFirst) {
      for (const auto& c : words.completions(shape.w, 4)) {
        list.push_back(EnglishLexicon::applyCase(shape.w, c));
      }
    }
    if (wLength >= 3 && wLength <= 14 && shape.anyPartial) {
      std::vector<std::string> extra;
      for (const auto& r : words.rankedCompletions(shape.w, 3)) {
        std::string word = upperFirst ? EnglishLexicon::applyCase(shape.w, r) : r;
        const bool known = std::ranges::any_of(
            list, [&](const std::string& l) { return equalIgnoringCase(l, word); });
        if (!known) extra.push_back(std::move(word));
      }
      if (!extra.empty()) {
        // A typed rare word is less likely meant than the common words it begins.
        if (!list.empty() && equalIgnoringCase(list.front(), shape.w) &&
            !words.isCommon(list.front())) {
          list.insert(list.begin(), extra.begin(), extra.end());
        } else {
          list.insert(list.end(), extra.begin(), extra.end());
        }
      }
    }

    const bool covered = isCovered(candidates, n);
    const auto size = static_cast<int64_t>(candidates.size());
    int64_t base = 0;
    if (legacyMode) {
      base = (!shape.headFull || shape.nonPinyin || upperFirst) ? 0 : std::min<int64_t>(2, size);
    } else if (!covered || upperFirst ||
               ((!shape.headFull || shape.nonPinyin) && wLength >= 4 && isWord)) {
      base = 0;
    } else {
      base = std::min<int64_t>(size, shape.headFull && !shape.nonPinyin ? 2 : 3);
    }
    for (size_t j = 0; j < list.size(); ++j) {
      const auto& word = list[j];
      if (word.empty() || seen.contains(word) || isBlocked(word)) continue;
      seen.insert(word);
      insertAt(candidates, base + static_cast<int64_t>(j), made(word, n, Candidate::Kind::english));
    }
  }

  // Emoji for the leading Chinese candidates.
  if (emojiEnabled) {
    const auto first = std::ranges::find_if(
        candidates, [](const Candidate& c) { return c.kind != Candidate::Kind::english; });
    if (first != candidates.end()) {
      const auto& stops = emojiStopChars();
      const auto lookable = [&stops](const std::string& t) {
        return text::characterCount(t) > 1 || !stops.contains(t);
      };
      std::vector<std::string> gathered;
      const size_t head = std::min<size_t>(4, candidates.size());
      for (size_t i = 0; i < head; ++i) {
        const auto& c = candidates[i];
        if (!consumesAll(c, n) || c.kind == Candidate::Kind::english || !lookable(c.text)) {
          continue;
        }
        for (auto& e : emoji().emojis(c.text)) gathered.push_back(std::move(e));
      }
      if (gathered.empty() && lookable(first->text)) gathered = emoji().emojis(first->text);
      const auto base = std::min<int64_t>(static_cast<int64_t>(candidates.size()), 2);
      for (size_t k = 0; k < std::min<size_t>(2, gathered.size()); ++k) {
        const auto& e = gathered[k];
        if (e.empty() || seen.contains(e) || isBlocked(e)) continue;
        seen.insert(e);
        insertAt(candidates, base + static_cast<int64_t>(k), made(e, n, Candidate::Kind::emoji));
      }
    }
  }

  // The typed letters themselves when nothing covers the input.
  if (!isCovered(candidates, n) && !shape.w.empty() && !isBlocked(shape.w) &&
      !seen.contains(shape.w)) {
    seen.insert(shape.w);
    candidates.push_back(made(shape.w, n, Candidate::Kind::raw));
  }

  // Hot words replace whatever else holds their text, and are placed even when blocked.
  if (const auto hot = hotWords().find(shape.raw); hot != hotWords().end()) {
    for (size_t i = 0; i < hot->second.size(); ++i) {
      const auto& phrase = hot->second[i];
      removeText(candidates, phrase);
      seen.insert(phrase);
      insertAt(candidates, static_cast<int64_t>(i), made(phrase, n, Candidate::Kind::symbol));
    }
  }

  // Date and time, kept behind the current top candidate.
  {
    std::optional<double> now;
    if (clock) now = clock();
    auto special = specialCandidates(shape.raw, n, now, timeZone);
    for (size_t k = 0; k < special.size(); ++k) {
      if (seen.contains(special[k].text)) continue;
      seen.insert(special[k].text);
      insertAt(candidates, static_cast<int64_t>(k) + 1, std::move(special[k]));
    }
  }

  // Live-correction sentences from the decoder's typo side paths.
  const auto& sides = in.sidePaths;
  const auto isBase = [&](const TypoSidePath& side) {
    return typoLiveTail ? !side.typo : isLiteral(side.path, shape.raw);
  };
  bool liveReady = typoLiveMargin >= 0 && !legacyMode && !ctx.t9Mode && in.tokens.size() >= 2 &&
                   n >= 3 && !in.best.empty();
  if (liveReady) {
    if (typoLiveTail) {
      const TypoSidePath* head = nullptr;
      for (const auto& side : sides) {
        if (!side.extra && (!head || side.score > head->score)) head = &side;
      }
      liveReady = head && !head->typo;
    } else {
      liveReady = isLiteral(std::vector<Edge>(in.best.begin(), in.best.end()), shape.raw);
    }
  }
  const TypoSidePath* top = nullptr;
  if (liveReady) {
    for (const auto& side : sides) {
      if (!isBase(side) || (top && side.score <= top->score)) continue;
      if (std::ranges::any_of(side.path, [&](const Edge& e) { return isPersonalWord(e); })) {
        continue;
      }
      top = &side;
    }
  }
  if (top) {
    std::vector<const TypoSidePath*> options;
    for (const auto& side : sides) {
      // An empty path would place an empty text.
      if (!isBase(side) && !side.path.empty() && isSpelled(side.path)) options.push_back(&side);
    }
    std::ranges::stable_sort(options, std::greater<>{},
                             [](const TypoSidePath* side) { return side->score; });
    const size_t wanted = typoLiveCount <= 0 ? 1 : static_cast<size_t>(typoLiveCount);
    std::vector<const TypoSidePath*> chosen;
    std::vector<std::string> chosenTexts;
    for (const auto* option : options) {
      if (chosen.size() >= wanted) break;
      if (!withinMargin(top->score, option->score, typoLiveMargin)) continue;
      std::string t = pathText(option->path);
      if (std::ranges::find(chosenTexts, t) != chosenTexts.end()) continue;
      chosen.push_back(option);
      chosenTexts.push_back(std::move(t));
    }

    for (size_t i = 0; i < chosen.size(); ++i) {
      const std::string& t = chosenTexts[i];
      const size_t p = clampedIndex(saturating::add(typoLivePosition, static_cast<int64_t>(i)),
                                    candidates.size());
      if (typoLiveTail) {
        // An ordinary candidate of the same text further down is moved up instead of doubled.
        const auto later = std::find_if(
            candidates.begin() + static_cast<ptrdiff_t>(p) + (p < candidates.size() ? 1 : 0),
            candidates.end(), [&](const Candidate& c) { return c.text == t && consumesAll(c, n); });
        if (later != candidates.end() && later->comment != kCorrection) {
          Candidate moved = std::move(*later);
          candidates.erase(later);
          insertAt(candidates, static_cast<int64_t>(p), std::move(moved));
          continue;
        }
      }
      if (isBlocked(t)) continue;
      const auto already = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const Candidate& c) { return c.text == t; });
      if (already != candidates.end() && static_cast<size_t>(already - candidates.begin()) <= p) {
        continue;
      }
      removeText(candidates, t);
      seen.insert(t);
      const auto& path = chosen[i]->path;
      int64_t score = 0;
      for (const auto& edge : path) score = saturating::add(score, edge.score);
      Candidate correction(t, n, pathSyllables(path),
                           path.size() == 1 ? Candidate::Kind::word : Candidate::Kind::sentence,
                           score);
      correction.comment = std::string(kCorrection);
      insertAt(candidates, static_cast<int64_t>(p), std::move(correction));
    }
  }

  // The literal sentence held back by the decoding step, just after the first correction.
  if (in.literalSentence && !seen.contains(in.literalSentence->text) &&
      !isBlocked(in.literalSentence->text)) {
    seen.insert(in.literalSentence->text);
    const auto correction = std::ranges::find_if(
        candidates, [](const Candidate& c) { return c.comment == kCorrection; });
    const int64_t q =
        correction == candidates.end() ? 0 : static_cast<int64_t>(correction - candidates.begin());
    insertAt(candidates, std::max(q + 1, literalSentencePosition), *in.literalSentence);
  }
}

}  // namespace torvik
