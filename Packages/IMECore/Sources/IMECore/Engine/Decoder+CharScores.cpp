#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/Decoder.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

// The history texts are a few characters long, so they stay in the string's inline buffer.
uint32_t historyHash(std::string_view a, std::string_view b) {
  std::string joined;
  joined.reserve(a.size() + b.size());
  joined.append(a).append(b);
  return BigramModel::hash(joined);
}

uint32_t historyHash(std::string_view a, std::string_view b, std::string_view c) {
  std::string joined;
  joined.reserve(a.size() + b.size() + c.size());
  joined.append(a).append(b).append(c);
  return BigramModel::hash(joined);
}

// A character of at most four UTF-8 bytes and no NUL, packed so that different characters differ
// (0xFF never occurs in UTF-8, so the markers below are no character); none for anything longer.
constexpr uint32_t kAbsentCharacter = 0xFFFFFFFF;
constexpr uint32_t kUnusedCharacter = 0xFFFFFFFE;

std::optional<uint32_t> packed(std::optional<std::string_view> character) {
  if (!character) return kAbsentCharacter;
  if (character->empty() || character->size() > 4) return std::nullopt;
  uint32_t out = 0;
  for (size_t i = 0; i < character->size(); ++i) {
    const auto byte = static_cast<unsigned char>((*character)[i]);
    if (byte == 0) return std::nullopt;
    out |= uint32_t{byte} << (8 * i);
  }
  return out;
}

}  // namespace

uint32_t Decoder::charHash(std::string_view character) { return BigramModel::hash(character); }

int64_t Decoder::charScore(std::optional<std::string_view> p2, std::optional<std::string_view> p1,
                           std::string_view c, const BigramModel& model) const {
  const uint32_t hc = charHash(c);
  if (!p1) return model.charLogProb(std::nullopt, hc);
  // The bigram is needed only when the trigram misses, so a trigram hit costs two searches. Its
  // searches start loading now all the same: a miss then waits for them alongside the trigram's.
  const uint32_t h1 = charHash(*p1);
  model.prefetch(h1, hc);
  model.prefetch(hc, BigramModel::kUnigramToken);
  const auto bigram = [&] { return model.charLogProb(h1, hc); };
  if (!p2 || !models_->charTri) return bigram();
  const uint32_t t = historyHash(*p2, *p1);
  if (const auto tri = models_->charTri->lookup(t, hc)) return *tri;
  if (const auto backoff = models_->charTri->lookup(t, BigramModel::kBackoffToken)) {
    return *backoff + bigram();
  }
  return bigram();
}

int64_t Decoder::charScore4(std::optional<std::string_view> p3, std::optional<std::string_view> p2,
                            std::optional<std::string_view> p1, std::string_view c,
                            const BigramModel& model, bool forceQuad) const {
  const bool quad = forceQuad && p3 && p2 && p1 && models_->charQuad;
  if (&model != models_->charLM.get()) return uncachedCharScore4(p3, p2, p1, c, model, quad);
  const auto k3 = quad ? packed(p3) : kUnusedCharacter;
  const auto k2 = packed(p2), k1 = packed(p1), kc = packed(c);
  if (!k3 || !k2 || !k1 || !kc) return uncachedCharScore4(p3, p2, p1, c, model, quad);

  auto& memo = caches_.charScoreMemo;
  if (memo.lm != models_->charLM || memo.tri != models_->charTri ||
      memo.quad != models_->charQuad || memo.scores.size() >= EngineCaches::kCharScoreMemoLimit) {
    memo.scores.clear();
    memo.lm = models_->charLM;
    memo.tri = models_->charTri;
    memo.quad = models_->charQuad;
  }
  const EngineCaches::CharGramKey key{*k3, *k2, *k1, *kc};
  if (const int64_t* found = memo.scores.find(key)) return *found;
  const int64_t score = uncachedCharScore4(p3, p2, p1, c, model, quad);
  memo.scores.insert(key, score);
  return score;
}

std::optional<int64_t> Decoder::charScore4Ceiling(bool forceQuad) const {
  if (!models_->charLM) return std::nullopt;
  // Each order answers with a stored score or backs off: the back-off weight (0 when none is
  // stored, and it may be above 0) plus the order below; the lowest order answers with a unigram
  // or kUnknownLogProb.
  const auto raisedBy = [](const BigramModel& model) {
    return std::max<int64_t>(0, model.largestBackoff().value_or(0));
  };
  const auto stored = [](const BigramModel& model, int64_t floor) {
    return std::max(floor, model.largestValue().value_or(floor));
  };
  const int64_t lowest = BigramModel::kUnknownLogProb;
  int64_t ceiling =
      stored(*models_->charLM, stored(*models_->charLM, lowest) + raisedBy(*models_->charLM));
  if (models_->charTri) ceiling = stored(*models_->charTri, ceiling + raisedBy(*models_->charTri));
  if (forceQuad && models_->charQuad)
    ceiling = stored(*models_->charQuad, ceiling + raisedBy(*models_->charQuad));
  return ceiling;
}

const int64_t* Decoder::memoCharScore4(uint32_t p3, uint32_t p2, uint32_t p1, uint32_t c,
                                       bool forceQuad) const {
  // A window character is packed as the memo packs it, except for none and the long ones (kept by
  // index, their low byte 0xFF, which no UTF-8 text starts with).
  const auto key = [](uint32_t w) -> std::optional<uint32_t> {
    if (w == decoder::kNoWindowChar) return kAbsentCharacter;
    if ((w & 0xFF) == 0xFF) return std::nullopt;
    return w;
  };
  const auto& memo = caches_.charScoreMemo;
  if (memo.lm != models_->charLM || memo.tri != models_->charTri || memo.quad != models_->charQuad)
    return nullptr;
  const bool quad = forceQuad && p3 != decoder::kNoWindowChar && p2 != decoder::kNoWindowChar &&
                    p1 != decoder::kNoWindowChar && models_->charQuad;
  const auto k3 = quad ? key(p3) : kUnusedCharacter;
  const auto k2 = key(p2), k1 = key(p1), kc = key(c);
  if (!k3 || !k2 || !k1 || !kc) return nullptr;
  return memo.scores.find({*k3, *k2, *k1, *kc});
}

int64_t Decoder::uncachedCharScore4(std::optional<std::string_view> p3,
                                    std::optional<std::string_view> p2,
                                    std::optional<std::string_view> p1, std::string_view c,
                                    const BigramModel& model, bool quad) const {
  if (!quad) return charScore(p2, p1, c, model);
  const uint32_t q = historyHash(*p3, *p2, *p1);
  if (const auto found = models_->charQuad->lookup(q, charHash(c))) return *found;
  if (const auto backoff = models_->charQuad->lookup(q, BigramModel::kBackoffToken)) {
    return *backoff + charScore(p2, p1, c, model);
  }
  return charScore(p2, p1, c, model);
}

Edge Decoder::beamAdjustedEdge(const Edge& edge, double mix, int64_t oov,
                               std::optional<int64_t> unigram, int64_t userBonus) const {
  Edge out = edge;
  out.penalty = 0;
  out.lateCost = 0;
  out.sideOnly = false;
  out.score = beamAdjustedScore(edge, mix, oov, unigram, userBonus);
  return out;
}

int64_t Decoder::beamAdjustedScore(const Edge& edge, double mix, int64_t oov,
                                   std::optional<int64_t> unigram, int64_t userBonus) const {
  const auto folded = [&](int64_t score) {
    return saturating::sub(saturating::sub(score, edge.penalty), edge.lateCost);
  };
  if (!(mix > 0)) return folded(edge.score);
  const double keep =
      edge.penalty <= 0 ? static_cast<double>(userBonus) * tuning_.sentenceUserBonus : 0.0;
  if (unigram) {
    const double mixed = static_cast<double>(*unigram) * mix +
                         (1 - mix) * static_cast<double>(saturating::sub(edge.score, userBonus)) +
                         keep;
    return folded(Decoder::truncatedInt(mixed));
  }
  if (text::characterCount(edge.word) < 2) return folded(edge.score);
  const int64_t kept =
      saturating::add(saturating::sub(edge.score, userBonus), Decoder::truncatedInt(keep));
  return folded(saturating::sub(kept, oov));
}

const Decoder::ChatPairTable& Decoder::chatPairs() {
  static const ChatPairTable table = {
      {"再", {"见", "说",   "聊", "联系", "讨论", "试",   "试试", "看", "看看",   "来",
              "去", "买",   "等", "想",   "想想", "考虑", "确认", "发", "发一下", "打",
              "问", "问问", "改", "改改", "检查", "研究", "商量", "约", "加",     "吃",
              "喝", "玩",   "睡", "学",   "做",   "写",   "找",   "给", "也不",   "也没"}},
      {"在",
       {"哪", "哪里", "哪儿", "家", "公司", "路上", "开会", "忙", "吗", "干嘛", "干什么", "楼下",
        "门口", "外面", "上班"}},
      {"去", {"旅游", "玩", "吃饭", "上班", "买", "超市"}},
      {"到", {"哪", "哪里", "哪儿"}},
      {"住", {"哪", "哪里", "哪儿"}},
      {"是", {"哪", "哪里", "哪儿"}},
      {"放", {"哪", "哪里", "哪儿"}},
      {"很", {"好喝", "好吃", "好看", "好玩", "好听", "好用"}},
      {"点", {"水果", "外卖", "菜", "吃的", "东西"}},
      {"买", {"点", "水果", "东西", "菜"}},
      {"几点", {"出发", "到", "见", "开始", "下班", "上班"}},
      {"别", {"着急", "担心", "生气", "客气", "忘了"}},
      {"订", {"一张", "票", "机票", "酒店", "外卖"}},
  };
  return table;
}

const std::set<std::string, std::less<>>& Decoder::sentenceFinalParticles() {
  static const std::set<std::string, std::less<>> particles = {"吧", "吗", "呢", "啊", "呀",
                                                               "啦", "嘛", "哦", "哈", "呗"};
  return particles;
}

int64_t Decoder::innerChatPairBonus(std::string_view word) const {
  return innerChatPairBonus(word, text::characters(word));
}

int64_t Decoder::innerChatPairBonus(std::string_view word,
                                    std::span<const std::string> chars) const {
  if (chars.size() < 2) return 0;
  const auto& pairs = chatPairs();
  std::string left;
  size_t leftBytes = 0;
  for (size_t k = 1; k < chars.size(); ++k) {
    left += chars[k - 1];
    leftBytes += chars[k - 1].size();
    const auto it = pairs.find(left);
    if (it != pairs.end() && it->second.contains(word.substr(leftBytes)))
      return tuning_.chatPairBonus;
  }
  return 0;
}

int64_t Decoder::crossChatPairBonus(std::string_view previousWord, std::string_view word) const {
  if (previousWord.empty()) return 0;
  const auto chars = text::characters(previousWord);
  const auto& pairs = chatPairs();
  for (size_t k = std::min<size_t>(3, chars.size()); k >= 1; --k) {
    std::string suffix;
    for (size_t i = chars.size() - k; i < chars.size(); ++i) suffix += chars[i];
    const auto it = pairs.find(suffix);
    if (it != pairs.end() && it->second.contains(word)) return tuning_.chatPairBonus;
  }
  return 0;
}

int64_t Decoder::sentenceFinalParticleBonus(const Edge& edge, int64_t inputLength) const {
  if (edge.end != inputLength) return 0;
  return sentenceFinalParticles().contains(edge.word) ? tuning_.particleBonus : 0;
}

}  // namespace torvik
