#include <unicode/uchar.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "IMECore/Auxiliary/FollowTable.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

constexpr char32_t kContextFloor = 0x3400;
constexpr int64_t kMaxSuffix = 4;
constexpr int64_t kMaxLexiconSuffix = 3;
constexpr int64_t kUserWordsPerSuffix = 8;
constexpr int64_t kLexiconPositionsPerSuffix = 3000;

// One score per text, kept in the order texts were first offered so that the final stable sort
// breaks ties the same way on every run.
class ScoreTable {
 public:
  void put(std::string_view text, int64_t score) {
    const auto [at, inserted] = index_.try_emplace(std::string(text), entries_.size());
    if (inserted) {
      entries_.emplace_back(text, score);
    } else {
      entries_[at->second].second = std::max(entries_[at->second].second, score);
    }
  }

  [[nodiscard]] std::vector<std::pair<std::string, int64_t>> take() && {
    return std::move(entries_);
  }

 private:
  std::unordered_map<std::string, size_t> index_;
  std::vector<std::pair<std::string, int64_t>> entries_;
};

// a + b × c, stopping at the ends of int64_t: user counts are unbounded.
int64_t plusProduct(int64_t a, int64_t b, int64_t c) {
  return saturating::add(a, saturating::mul(b, c));
}

bool endsInPunctuationOrSpace(std::string_view lastCharacter) {
  const auto c = static_cast<UChar32>(text::firstScalar(lastCharacter));
  return u_ispunct(c) || u_isUWhiteSpace(c);
}

bool allScalarsFromContextFloor(std::string_view text) {
  return std::ranges::all_of(text::scalars(text), [](char32_t c) { return c >= kContextFloor; });
}

}  // namespace

const std::map<std::string, std::vector<std::string>, std::less<>>& PinyinEngine::chatFollowers() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> table = {
      {"你好", {"啊", "呀", "吗", "请问", "我是", "在吗"}},
      {"您好", {"请问", "我是", "打扰一下"}},
      {"好的", {"谢谢", "没问题", "收到", "我知道了", "马上"}},
      {"谢谢", {"你", "啦", "大家", "您", "你的帮助"}},
      {"晚安", {"好梦", "早点睡"}},
      {"早上好", {"呀", "今天也要加油"}},
      {"不好意思", {"打扰了", "我来晚了", "啊", "刚才在忙"}},
      {"没问题", {"的", "交给我", "包在我身上"}},
      {"辛苦", {"了", "啦", "你了"}},
      {"收到", {"了", "谢谢", "马上处理"}},
      {"哈哈", {"哈", "哈哈", "笑死我了"}},
      {"在吗", {"\uFF1F", "有空吗"}},
      {"明天", {"见", "上午", "下午", "晚上", "再说"}},
      {"今天", {"天气", "晚上", "下午", "有空吗", "太累了"}},
      {"我在", {"路上", "开会", "忙", "家"}},
      {"马上", {"到", "就到", "来", "回复你"}},
      {"生日", {"快乐", "礼物"}},
      {"新年", {"快乐", "好"}},
      {"路上", {"注意安全", "小心"}},
      {"到家", {"了吗", "说一声"}},
      {"吃饭", {"了吗", "了没", "去"}},
      {"一起", {"吃饭", "去", "玩"}},
      {"什么", {"时候", "意思", "事"}},
      {"怎么", {"了", "样", "办", "回事"}},
  };
  return table;
}

std::vector<Candidate> PinyinEngine::associations(std::string_view after, int64_t limit) const {
  const std::vector<std::string> characters = text::characters(after);
  std::vector<std::string> context;
  for (const auto& c : characters) {
    if (text::firstScalar(c) >= kContextFloor) context.push_back(c);
  }
  if (context.empty() || endsInPunctuationOrSpace(characters.back())) return {};
  const auto n = static_cast<int64_t>(context.size());
  const auto suffix = [&](int64_t k) {
    std::string out;
    for (auto at = context.end() - k; at != context.end(); ++at) out += *at;
    return out;
  };

  ScoreTable scores;
  const auto put = [&](std::string_view text, int64_t score) {
    if (text.empty() || isBlocked(text)) return;
    scores.put(text, score);
  };

  for (int64_t k = std::min(n, kMaxSuffix); k >= 1; --k) {
    for (const auto& follower : user_->followers(suffix(k))) {
      put(follower.text, plusProduct(100000 + 500 * k, 1000, follower.count));
    }
  }

  for (int64_t k = std::min(n, kMaxSuffix); k >= 1; --k) {
    for (const auto& completion : user_->words(suffix(k), kUserWordsPerSuffix)) {
      put(completion.rest, plusProduct(90000 + 800 * k, 1000, completion.count));
    }
  }

  // A single character is too weak a cue for a chat phrase; the longest matching key wins alone.
  for (int64_t k = std::min(n, kMaxSuffix); k >= 2; --k) {
    const auto row = chatFollowers().find(suffix(k));
    if (row == chatFollowers().end()) continue;
    for (size_t i = 0; i < row->second.size(); ++i) {
      put(row->second[i], 80000 - 500 * static_cast<int64_t>(i));
    }
    break;
  }

  int64_t matched = 0;
  if (models_->follow) {
    for (int64_t k = std::min(n, kMaxSuffix); k >= 1; --k) {
      const auto followers = models_->follow->followers(suffix(k));
      if (followers.empty()) continue;
      for (size_t i = 0; i < followers.size(); ++i) {
        put(followers[i], plusProduct(50000 + 3000 * k, -400, static_cast<int64_t>(i)));
      }
      matched = k;
      break;
    }
  }

  // Once the follow table knows a two-character context, completions of its last character alone
  // would mostly be noise.
  const int64_t lowest = matched >= 2 ? 2 : 1;
  for (int64_t k = std::min(n, kMaxLexiconSuffix); k >= lowest; --k) {
    const IndexRange range = models_->lexicon->wordRange(suffix(k), true);
    const int64_t end = range.lower + std::min(range.size(), kLexiconPositionsPerSuffix);
    for (int64_t position = range.lower; position < end; ++position) {
      const LexEntry entry = models_->lexicon->entry(models_->lexicon->wordRecord(position));
      const std::vector<std::string> wordCharacters = text::characters(entry.word);
      const auto length = static_cast<int64_t>(wordCharacters.size());
      if (length != k + 1 && length != k + 2) continue;
      std::string completion;
      for (auto at = wordCharacters.begin() + k; at != wordCharacters.end(); ++at) {
        completion += *at;
      }
      if (!allScalarsFromContextFloor(completion)) continue;
      int64_t score = saturating::add(entry.weight, 20000 + 4000 * k);
      if (k == 1) score = saturating::sub(score, 12000);
      put(completion, score);
    }
  }

  auto ranked = std::move(scores).take();
  std::ranges::stable_sort(ranked, std::greater<>{}, &std::pair<std::string, int64_t>::second);
  const auto kept = static_cast<size_t>(std::clamp<int64_t>(limit, 0, std::ssize(ranked)));
  std::vector<Candidate> out;
  out.reserve(kept);
  for (size_t i = 0; i < kept; ++i) {
    out.emplace_back(std::move(ranked[i].first), 0, std::vector<std::string>{},
                     Candidate::Kind::association, ranked[i].second);
  }
  return out;
}

}  // namespace torvik
