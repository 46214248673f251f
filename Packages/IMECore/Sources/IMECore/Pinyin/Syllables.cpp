#include "IMECore/Pinyin/Syllables.h"

#include <algorithm>
#include <bit>

namespace torvik {

namespace {

// The packed table's slot for `key` among 2^bits slots.
size_t slotOf(uint64_t key, int bits) {
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

}  // namespace

SyllableSet::SyllableSet(std::vector<std::string> ordered) {
  ordered_.reserve(ordered.size());
  set_.reserve(ordered.size());
  for (auto& s : ordered) {
    if (set_.insert(s).second) ordered_.push_back(std::move(s));
  }
  if (ordered_.empty()) return;
  std::vector<uint64_t> keys;
  for (const auto& s : ordered_) {
    const auto key = pack(s);
    if (!key) return;
    keys.push_back(*key);
  }
  // At most a quarter full, so a probe rarely goes past its first slot.
  const size_t slots = std::bit_ceil(std::max<size_t>(16, keys.size() * 4));
  const int bits = std::countr_zero(slots);
  packed_.assign(slots, 0);
  for (const uint64_t key : keys) {
    size_t i = slotOf(key, bits);
    while (packed_[i] != 0) i = (i + 1) & (slots - 1);
    packed_[i] = key;
  }
}

std::optional<uint64_t> SyllableSet::pack(std::string_view s) {
  if (s.empty() || s.size() > 12) return std::nullopt;
  uint64_t key = 0;
  for (const char c : s) {
    if (c < 'a' || c > 'z') return std::nullopt;
    key = key * 27 + static_cast<uint64_t>(c - 'a' + 1);
  }
  return key;
}

bool SyllableSet::containsPacked(std::string_view s) const {
  const auto key = pack(s);
  // Every member packs, so a text that does not is none of them.
  if (!key) return false;
  const size_t mask = packed_.size() - 1;
  for (size_t i = slotOf(*key, std::countr_zero(packed_.size()));; i = (i + 1) & mask) {
    if (packed_[i] == *key) return true;
    if (packed_[i] == 0) return false;
  }
}

namespace Syllables {

const SyllableSet& all() {
  static const SyllableSet kAll(std::vector<std::string>{
      "a",     "ai",    "an",     "ang",   "ao",    "ba",    "bai",    "ban",    "bang",  "bao",
      "bei",   "ben",   "beng",   "bi",    "bian",  "biang", "biao",   "bie",    "bin",   "bing",
      "bo",    "bu",    "ca",     "cai",   "can",   "cang",  "cao",    "ce",     "cei",   "cen",
      "ceng",  "cha",   "chai",   "chan",  "chang", "chao",  "che",    "chen",   "cheng", "chi",
      "chong", "chou",  "chu",    "chua",  "chuai", "chuan", "chuang", "chui",   "chun",  "chuo",
      "ci",    "cong",  "cou",    "cu",    "cuan",  "cui",   "cun",    "cuo",    "da",    "dai",
      "dan",   "dang",  "dao",    "de",    "dei",   "den",   "deng",   "di",     "dia",   "dian",
      "diao",  "die",   "ding",   "diu",   "dong",  "dou",   "du",     "duan",   "dui",   "dun",
      "duo",   "e",     "ei",     "en",    "eng",   "er",    "fa",     "fan",    "fang",  "fei",
      "fen",   "feng",  "fiao",   "fo",    "fou",   "fu",    "ga",     "gai",    "gan",   "gang",
      "gao",   "ge",    "gei",    "gen",   "geng",  "gong",  "gou",    "gu",     "gua",   "guai",
      "guan",  "guang", "gui",    "gun",   "guo",   "ha",    "hai",    "han",    "hang",  "hao",
      "he",    "hei",   "hen",    "heng",  "hm",    "hng",   "hong",   "hou",    "hu",    "hua",
      "huai",  "huan",  "huang",  "hui",   "hun",   "huo",   "ji",     "jia",    "jian",  "jiang",
      "jiao",  "jie",   "jin",    "jing",  "jiong", "jiu",   "ju",     "juan",   "jue",   "jun",
      "ka",    "kai",   "kan",    "kang",  "kao",   "ke",    "kei",    "ken",    "keng",  "kong",
      "kou",   "ku",    "kua",    "kuai",  "kuan",  "kuang", "kui",    "kun",    "kuo",   "la",
      "lai",   "lan",   "lang",   "lao",   "le",    "lei",   "leng",   "li",     "lia",   "lian",
      "liang", "liao",  "lie",    "lin",   "ling",  "liu",   "lo",     "long",   "lou",   "lu",
      "luan",  "lue",   "lun",    "luo",   "lv",    "m",     "ma",     "mai",    "man",   "mang",
      "mao",   "me",    "mei",    "men",   "meng",  "mi",    "mian",   "miao",   "mie",   "min",
      "ming",  "miu",   "mo",     "mou",   "mu",    "n",     "na",     "nai",    "nan",   "nang",
      "nao",   "ne",    "nei",    "nen",   "neng",  "ng",    "ni",     "nian",   "niang", "niao",
      "nie",   "nin",   "ning",   "niu",   "nong",  "nou",   "nu",     "nuan",   "nue",   "nuo",
      "nv",    "o",     "ou",     "pa",    "pai",   "pan",   "pang",   "pao",    "pei",   "pen",
      "peng",  "pi",    "pian",   "piao",  "pie",   "pin",   "ping",   "po",     "pou",   "pu",
      "qi",    "qia",   "qian",   "qiang", "qiao",  "qie",   "qin",    "qing",   "qiong", "qiu",
      "qu",    "quan",  "que",    "qun",   "ran",   "rang",  "rao",    "re",     "ren",   "reng",
      "ri",    "rong",  "rou",    "ru",    "rua",   "ruan",  "rui",    "run",    "ruo",   "sa",
      "sai",   "san",   "sang",   "sao",   "se",    "sen",   "seng",   "sha",    "shai",  "shan",
      "shang", "shao",  "she",    "shei",  "shen",  "sheng", "shi",    "shou",   "shu",   "shua",
      "shuai", "shuan", "shuang", "shui",  "shun",  "shuo",  "si",     "song",   "sou",   "su",
      "suan",  "sui",   "sun",    "suo",   "ta",    "tai",   "tan",    "tang",   "tao",   "te",
      "tei",   "teng",  "ti",     "tian",  "tiao",  "tie",   "ting",   "tong",   "tou",   "tu",
      "tuan",  "tui",   "tun",    "tuo",   "wa",    "wai",   "wan",    "wang",   "wei",   "wen",
      "weng",  "wo",    "wu",     "xi",    "xia",   "xian",  "xiang",  "xiao",   "xie",   "xin",
      "xing",  "xiong", "xiu",    "xu",    "xuan",  "xue",   "xun",    "ya",     "yan",   "yang",
      "yao",   "ye",    "yi",     "yin",   "ying",  "yo",    "yong",   "you",    "yu",    "yuan",
      "yue",   "yun",   "za",     "zai",   "zan",   "zang",  "zao",    "ze",     "zei",   "zen",
      "zeng",  "zha",   "zhai",   "zhan",  "zhang", "zhao",  "zhe",    "zhei",   "zhen",  "zheng",
      "zhi",   "zhong", "zhou",   "zhu",   "zhua",  "zhuai", "zhuan",  "zhuang", "zhui",  "zhun",
      "zhuo",  "zi",    "zong",   "zou",   "zu",    "zuan",  "zui",    "zun",    "zuo"});
  return kAll;
}

}  // namespace Syllables
}  // namespace torvik
