#include <algorithm>
#include <cmath>
#include <string>

#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Cloud/BuiltinCloudFloor.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/Decoder.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Text/Text.h"

namespace torvik {

const std::set<std::string, std::less<>>& Decoder::hotBrands() {
  static const std::set<std::string, std::less<>> brands = {
      "美团",     "淘宝",     "天猫",     "京东",   "拼多多",   "抖音",     "快手",     "微信",
      "支付宝",   "滴滴",     "饿了么",   "小红书", "百度",     "高德",     "携程",     "闲鱼",
      "得物",     "盒马",     "飞猪",     "去哪儿", "大众点评", "微博",     "知乎",     "哔哩哔哩",
      "爱奇艺",   "优酷",     "腾讯",     "阿里",   "钉钉",     "飞书",     "华为",     "小米",
      "苹果",     "荣耀",     "顺丰",     "菜鸟",   "中通",     "圆通",     "韵达",     "京东快递",
      "麦当劳",   "肯德基",   "星巴克",   "瑞幸",   "蜜雪冰城", "喜茶",     "奈雪",     "必胜客",
      "海底捞",   "盒马鲜生", "山姆",     "宜家",   "优衣库",   "名创优品", "唯品会",   "苏宁",
      "网易",     "今日头条", "头条",     "豆包",   "夸克",     "微信支付", "云闪付",   "花呗",
      "借呗",     "余额宝",   "朋友圈",   "公众号", "小程序",   "视频号",   "直播间",   "外卖",
      "打车",     "网约车",   "共享单车", "哈啰",   "地铁",     "高铁",     "12306",    "铁路",
      "航旅纵横", "比亚迪",   "特斯拉",   "蔚来",   "理想",     "小鹏",     "问界",     "极氪",
      "茅台",     "农夫山泉", "元气森林", "安踏",   "李宁",     "耐克",     "阿迪达斯",
  };
  return brands;
}

const std::map<std::string, std::vector<std::string>, std::less<>>& Decoder::hotWords() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> words = {
      {"yyds", {"永远的神"}}, {"xswl", {"笑死我了"}},     {"nsdd", {"你说得对"}},
      {"awsl", {"啊我死了"}}, {"dddd", {"懂的都懂"}},     {"zqsg", {"真情实感"}},
      {"bdjw", {"不懂就问"}}, {"yygq", {"阴阳怪气"}},     {"pyq", {"朋友圈"}},
      {"xjj", {"小姐姐"}},    {"xgg", {"小哥哥"}},        {"dagongren", {"打工人"}},
      {"jjz", {"绝绝子"}},    {"nbcs", {"nobody cares"}}, {"tql", {"太强了"}},
  };
  return words;
}

std::optional<int64_t> Decoder::hotFloor() const {
  auto& known = caches_.brandFloor;
  if (!known || known->bigram != models_->bigram) {
    std::optional<int64_t> floor;
    if (models_->bigram) {
      if (auto unigram = models_->bigram->unigram(BigramModel::hash("外卖")))
        floor = *unigram - 1500;
    }
    known = EngineCaches::BrandFloor{models_->bigram, floor};
  }
  return known->floor;
}

std::optional<int64_t> Decoder::corpusUnigram(std::string_view word,
                                              std::optional<uint32_t> hash) const {
  return readingweight::plain(readingSources(), word, hash);
}

int64_t Decoder::readingLogShare(EngineCaches& caches, std::string_view word,
                                 std::string_view syllable) const {
  std::string key;
  key.reserve(word.size() + syllable.size() + 1);
  key.append(word).append("|").append(syllable);
  if (const auto cached = caches.shareCache.find(key); cached != caches.shareCache.end())
    return cached->second;

  int64_t share = 0;
  const IndexRange range = models_->lexicon->wordRange(word, false);
  if (range.size() >= 2) {
    std::optional<int64_t> readingWeight;
    int64_t maxWeight = std::numeric_limits<int64_t>::min();
    for (const int64_t position : range) {
      const LexRecordView view =
          models_->lexicon->recordView(models_->lexicon->wordRecord(position));
      if (!readingWeight && view.code == syllable) readingWeight = view.weight;
      maxWeight = std::max(maxWeight, view.weight);
    }
    if (readingWeight) {
      double sum = 0;
      for (const int64_t position : range) {
        const int64_t weight = models_->lexicon->weight(models_->lexicon->wordRecord(position));
        sum += std::exp(static_cast<double>(weight - maxWeight) / 1000.0);
      }
      const double logShare = static_cast<double>(*readingWeight) -
                              (1000.0 * std::log(sum) + static_cast<double>(maxWeight));
      share = std::min<int64_t>(0, truncatedInt(logShare));
    }
  }

  if (caches.shareCache.size() > EngineCaches::kShareCacheLimit) caches.shareCache.clear();
  caches.shareCache.emplace(std::move(key), share);
  return share;
}

int64_t Decoder::rankScore(const DecodeContext& ctx, EngineCaches& caches, const Edge& edge) const {
  const std::string& word = edge.word;
  const auto& syllables = edge.syllables;
  const bool corpusSide = tuning_.wordRankMix > 0 && models_->bigram != nullptr;
  const std::optional<int64_t> unigram =
      corpusSide ? corpusUnigram(word, syllables, std::nullopt) : std::nullopt;
  const size_t characters = text::characterCount(word);

  int64_t rank = edge.score;
  if (unigram) {
    const int64_t ub = syllables.empty() ? 0 : userBonus(ctx, word, syllables);
    const bool contextSingle = characters == 1 && hasLeftContext();
    const double keep = edge.penalty <= 0 ? static_cast<double>(ub) * tuning_.wordUserBonus *
                                                (contextSingle ? tuning_.ctxSingleUserBonus : 1.0)
                                          : 0.0;
    int64_t share = 0;
    if (syllables.size() == 1 && characters == 1) {
      share = truncatedInt(static_cast<double>(readingLogShare(caches, word, syllables[0])) *
                           tuning_.readingShareWeight);
    }
    const double mix = ctx.layout().wordMix(tuning_, characters);
    rank = truncatedInt(keep + static_cast<double>(share + *unigram) * mix +
                        (1 - mix) * static_cast<double>(edge.score - ub));
  } else if (characters >= 2 && corpusSide) {
    rank = edge.score - ctx.layout().oovPenalty(tuning_);
  }
  return rank - edge.penalty - edge.lateCost;
}

}  // namespace torvik
