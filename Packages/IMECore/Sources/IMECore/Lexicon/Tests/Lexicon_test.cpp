#include "IMECore/Lexicon/Lexicon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "Foundation/Logger.h"
#include "IMECore/Lexicon/Tests/LexiconTestSupport.h"
#include "TestSupport/RefusalLog.h"
#include "TestSupport/TempFolder.h"
#include "tools/lexicon/LexiconWriter.h"

namespace torvik {
namespace {

using test::TempFolder;
using testing::readU32;
using testing::writeU32;
using testing::writeU64;
using KeyKind = Lexicon::KeyKind;
namespace writer = tools::LexiconWriter;

std::string build(std::vector<LexEntry> entries, bool t9 = true) {
  auto bytes = writer::build(std::move(entries), {.t9Index = t9});
  EXPECT_TRUE(bytes.has_value()) << bytes.error();
  return bytes.value_or("");
}

std::shared_ptr<const Lexicon> openBytes(const TempFolder& dir, std::string_view bytes) {
  return Lexicon::open(dir.write("lexicon.bin", bytes));
}

std::vector<LexEntry> sampleEntries() {
  return {
      {"安", {"an"}, 50},          {"昂", {"ang"}, 40},
      {"安徽", {"an", "hui"}, 30}, {"中国", {"zhong", "guo"}, 500},
      {"中", {"zhong"}, 300},      {"你", {"ni"}, 200},
      {"您", {"nin"}, 100},        {"米", {"mi"}, 150},
  };
}

// The header fields of a lexicon file's bytes.
struct Header {
  uint32_t count, offRecOffsets, offRecords, offAbbr, offT9, offWord;
};
Header headerOf(const std::string& bytes) {
  return {readU32(bytes, 4),  readU32(bytes, 8),  readU32(bytes, 12),
          readU32(bytes, 16), readU32(bytes, 20), readU32(bytes, 24)};
}

// The words at the positions of `range` in index `kind`, sorted (the order is tested apart).
std::vector<std::string> wordsIn(const Lexicon& lex, KeyKind kind, IndexRange range) {
  std::vector<std::string> words;
  for (int64_t pos : range) words.emplace_back(lex.wordView(lex.record(kind, pos)));
  std::sort(words.begin(), words.end());
  return words;
}

// The words at the positions of `range`, in index order.
std::vector<std::string> wordsInOrder(const Lexicon& lex, KeyKind kind, IndexRange range) {
  std::vector<std::string> words;
  for (int64_t pos : range) words.emplace_back(lex.wordView(lex.record(kind, pos)));
  return words;
}

TEST(LexEntry, CodePinyinEqualityAndHash) {
  const LexEntry a{"中国", {"zhong", "guo"}, 500};
  EXPECT_EQ(a.code(), "zhongguo");
  EXPECT_EQ(a.pinyin(), "zhong guo");
  const LexEntry b{"中国", {"zhon", "gguo"}, 500};
  EXPECT_NE(a, b);
  EXPECT_EQ(a, (LexEntry{"中国", {"zhong", "guo"}, 500}));
  const std::unordered_set<LexEntry> set{a, a, b};
  EXPECT_EQ(set.size(), 2u);
}

TEST(Lexicon, EmptyKeyGivesEmptyRangeForEveryIndex) {
  TempFolder dir;
  const auto lex = openBytes(dir, build(sampleEntries()));
  ASSERT_TRUE(lex);
  for (KeyKind kind : {KeyKind::code, KeyKind::abbr, KeyKind::t9, KeyKind::word}) {
    for (bool prefix : {false, true}) {
      SCOPED_TRACE(static_cast<int>(kind) * 2 + prefix);
      EXPECT_EQ(lex->range(kind, "", prefix), (IndexRange{0, 0}));
    }
  }
}

TEST(Lexicon, RangeSearchOnAllFourIndexes) {
  TempFolder dir;
  const auto lex = openBytes(dir, build(sampleEntries()));
  ASSERT_TRUE(lex);
  ASSERT_EQ(lex->count(), 8);
  struct Case {
    KeyKind kind;
    std::string key;
    bool prefix;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {KeyKind::code, "an", false, {"安"}},
      {KeyKind::code, "an", true, {"安", "安徽", "昂"}},
      {KeyKind::code, "ang", true, {"昂"}},
      {KeyKind::code, "a", false, {}},
      {KeyKind::code, "zhongguox", true, {}},
      {KeyKind::code, "zz", true, {}},
      {KeyKind::code, "\xff", true, {}},
      {KeyKind::abbr, "zg", false, {"中国"}},
      {KeyKind::abbr, "zhg", false, {}},
      {KeyKind::abbr, "zhg", true, {}},
      {KeyKind::abbr, "z", true, {"中", "中国"}},
      {KeyKind::abbr, "z", false, {"中"}},
      {KeyKind::abbr, "ah", false, {"安徽"}},
      {KeyKind::t9, "64", false, {"你", "米"}},
      {KeyKind::t9, "6", true, {"你", "您", "米"}},
      {KeyKind::t9, "646", false, {"您"}},
      {KeyKind::t9, "94664486", false, {"中国"}},
      {KeyKind::t9, "1", true, {}},
      {KeyKind::t9, "0", true, {}},
      {KeyKind::t9, "61", true, {}},
      {KeyKind::t9, "640", false, {}},
      {KeyKind::word, "中", false, {"中"}},
      {KeyKind::word, "中", true, {"中", "中国"}},
      {KeyKind::word, "安", true, {"安", "安徽"}},
      {KeyKind::word, "中国人", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " " + c.key +
                 (c.prefix ? " prefix" : " exact"));
    const IndexRange r = lex->range(c.kind, c.key, c.prefix);
    EXPECT_EQ(wordsIn(*lex, c.kind, r), c.words);
    EXPECT_EQ(r.size(), static_cast<int64_t>(c.words.size()));
    if (c.kind == KeyKind::code && c.prefix) {
      EXPECT_EQ(lex->hasCodePrefix(c.key), !r.empty());
    }
    if (c.kind == KeyKind::abbr && c.prefix) {
      EXPECT_EQ(lex->hasAbbrPrefix(c.key), !r.empty());
    }
  }
  for (const std::string key : {"", "a", "zhongguo", "zhongguoa", "zi", "\xff", "ao"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(lex->hasCodePrefix(key), !lex->codeRange(key, true).empty());
  }
  for (const std::string key : {"", "a", "ah", "ahh", "b", "n", "zg", "zgg", "zz", "\xff"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(lex->hasAbbrPrefix(key), !lex->abbrRange(key, true).empty());
  }
  // Every two- and three-letter start and a longer key under each: the search stays within the
  // codes that share the first two or three letters, so the edges between those groups must
  // agree as well.
  for (char x = 'a'; x <= 'z'; ++x) {
    for (char y = 'a'; y <= 'z'; ++y) {
      const std::string pair{x, y};
      EXPECT_EQ(lex->hasCodePrefix(pair), !lex->codeRange(pair, true).empty()) << pair;
      for (char z = 'a'; z <= 'z'; ++z) {
        for (const std::string& key : {std::string{x, y, z}, std::string{x, y, z, 'g'}}) {
          if (lex->hasCodePrefix(key) != !lex->codeRange(key, true).empty()) ADD_FAILURE() << key;
        }
      }
    }
  }
  EXPECT_EQ(lex->codeRange("an", true), lex->range(KeyKind::code, "an", true));
  EXPECT_EQ(lex->abbrRange("zg", false), lex->range(KeyKind::abbr, "zg", false));
  EXPECT_EQ(lex->t9Range("64", false), lex->range(KeyKind::t9, "64", false));
  EXPECT_EQ(lex->wordRange("中", true), lex->range(KeyKind::word, "中", true));
}

// A search within the range of a beginning of its key must give the whole index's answer: the
// matches, and for a key that matches nothing the same position, whether the beginning matches
// words or not, and at the first and last positions of the index.
TEST(Lexicon, SearchWithinABeginningsRangeAgreesWithTheWholeIndex) {
  TempFolder dir;
  const auto lex = openBytes(dir, build(sampleEntries()));
  ASSERT_TRUE(lex);
  struct Case {
    KeyKind kind;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {KeyKind::t9,
       {"2", "26", "264", "2644", "64", "646", "6464", "6", "9466", "94664486", "944", "1", "0",
        "99", "22", "5"}},
      {KeyKind::code, {"an", "ang", "anhui", "anz", "a", "mi", "zhongguo", "zhongguox", "zz", "b"}},
      {KeyKind::abbr, {"a", "ah", "ahz", "z", "zg", "zgg", "b", "zz"}},
      {KeyKind::word, {"安", "安徽", "中国", "中国人", "米", "你好"}},
  };
  const IndexRange whole{0, lex->count()};
  for (const auto& c : cases) {
    for (const auto& key : c.keys) {
      for (const bool prefix : {false, true}) {
        const IndexRange plain = lex->range(c.kind, key, prefix);
        SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " " + key +
                     (prefix ? " prefix" : " exact"));
        EXPECT_EQ(lex->rangeWithin(c.kind, key, prefix, whole), plain);
        for (size_t n = 1; n <= key.size(); ++n) {
          const IndexRange within = lex->range(c.kind, key.substr(0, n), true);
          EXPECT_EQ(lex->rangeWithin(c.kind, key, prefix, within), plain) << "within " << n;
        }
      }
    }
    EXPECT_EQ(lex->rangeWithin(c.kind, "", true, whole), (IndexRange{0, 0}));
  }
  // Outside the index the range is clipped to it.
  EXPECT_EQ(lex->rangeWithin(KeyKind::t9, "6", true, {-5, 100}),
            lex->range(KeyKind::t9, "6", true));
}

// Code searches compare the codes' first eight bytes as numbers before they read any record, so
// codes and keys on both sides of eight bytes, sharing heads or not, must give the ranges a plain
// scan of the sorted codes gives.
TEST(Lexicon, CodeSearchesAgreeWithAScanAroundEightBytes) {
  TempFolder dir;
  const std::vector<std::vector<std::string>> readings = {
      {"a"},
      {"an"},
      {"ang"},
      {"zhuang"},
      {"zhuan"},
      {"zhuang", "zhuang"},
      {"zhuang", "zhuan"},
      {"zhuan", "g"},
      {"zhuang", "a"},
      {"chuang", "qi"},
      {"chuang", "qian"},
      {"chuang", "qiang"},
      {"chuan", "gqi"},
      {"shuang", "xi"},
      {"shuang", "xi"},
      {"zz"},
      {"zzzzzzzz", "zz"},
  };
  std::vector<LexEntry> entries;
  for (size_t i = 0; i < readings.size(); ++i) {
    entries.push_back({"字" + std::to_string(i), readings[i], static_cast<int64_t>(i)});
  }
  const auto lex = openBytes(dir, build(entries));
  ASSERT_TRUE(lex);
  std::vector<std::string> codes;
  for (int64_t i = 0; i < lex->count(); ++i) codes.emplace_back(lex->codeView(i));
  ASSERT_TRUE(std::ranges::is_sorted(codes));

  // Besides the codes' starts and their neighbours: longer keys that fail on their first four
  // or five letters, or on their first eight, which the prefix test refuses before any search.
  std::vector<std::string> keys = {
      "b",          "zi",        "zzzzzzzzz",   "zzzzzzzzzz", "zzzzzzzzzzz", "{",
      "zhuAng",     "Zhuang",    "zhua{",       "chu'a",      "zhuangzz",    "zhubang",
      "zhuaz",      "zhuanz",    "zhuangz",     "chuangqja",  "shuangxz",    "shuangxza",
      "zzzzazzzzz", "chuangqiz", "zhuangzhuanb"};
  for (const auto& code : codes) {
    for (size_t n = 1; n <= code.size(); ++n) {
      const std::string start = code.substr(0, n);
      keys.push_back(start);
      keys.push_back(start + "a");
      keys.push_back(start + "z");
      std::string bumped = start;
      ++bumped.back();
      keys.push_back(bumped);
    }
  }
  for (const auto& key : keys) {
    const auto below = [&](auto&& before) {
      return static_cast<int64_t>(std::ranges::count_if(codes, before));
    };
    const int64_t lower = below([&](std::string_view c) { return c < key; });
    const int64_t exactUpper = below([&](std::string_view c) { return c <= key; });
    const int64_t prefixUpper =
        below([&](std::string_view c) { return c.substr(0, key.size()) <= key; });
    EXPECT_EQ(lex->codeRange(key, false), (IndexRange{lower, exactUpper})) << key;
    EXPECT_EQ(lex->codeRange(key, true), (IndexRange{lower, prefixUpper})) << key;
    EXPECT_EQ(lex->hasCodePrefix(key), prefixUpper > lower) << key;
  }
}

// The initials test answers keys of up to four letters from a bit and refuses longer keys whose
// first four no record has: every short key, and longer ones on both sides of four letters, must
// get what the initials index gives.
TEST(Lexicon, AbbrPrefixAgreesWithTheIndexOnEveryShortKey) {
  TempFolder dir;
  const std::vector<LexEntry> entries = {
      {"中国", {"zhong", "guo"}, 500},
      {"中国人", {"zhong", "guo", "ren"}, 400},
      {"中华人民共和国", {"zhong", "hua", "ren", "min", "gong", "he", "guo"}, 300},
      {"安", {"an"}, 200},
      {"一二三四五", {"yi", "er", "san", "si", "wu"}, 100},
      {"一二三", {"yi", "er", "san"}, 90},
  };
  const auto lex = openBytes(dir, build(entries));
  ASSERT_TRUE(lex);
  std::vector<std::string> keys = {"zgrx",  "zhrmg", "zhrmgh", "zhrmghg", "zhrmghx", "yesswx",
                                   "yessw", "yesz",  "Z",      "zG",      "z'",      "\xff"};
  std::string key;
  const auto addAll = [&](auto&& self, std::string_view letters, size_t length) -> void {
    if (key.size() == length) {
      keys.push_back(key);
      return;
    }
    for (const char c : letters) {
      key.push_back(c);
      self(self, letters, length);
      key.pop_back();
    }
  };
  for (size_t length = 1; length <= 3; ++length) {
    addAll(addAll, "abcdefghijklmnopqrstuvwxyz", length);
  }
  for (size_t length = 4; length <= 5; ++length) addAll(addAll, "aeghmrswyz", length);
  for (const auto& k : keys) {
    if (lex->hasAbbrPrefix(k) != !lex->abbrRange(k, true).empty()) ADD_FAILURE() << k;
  }
}

TEST(Lexicon, RecordsDecodeAndViewsAgree) {
  TempFolder dir;
  const auto lex = openBytes(dir, build(sampleEntries()));
  ASSERT_TRUE(lex);
  const IndexRange r = lex->codeRange("zhongguo", false);
  ASSERT_EQ(r.size(), 1);
  const int64_t rec = lex->codeRecord(r.lower);
  EXPECT_EQ(lex->entry(rec), (LexEntry{"中国", {"zhong", "guo"}, 500}));
  EXPECT_EQ(lex->codeView(rec), "zhongguo");
  EXPECT_EQ(lex->wordView(rec), "中国");
  const auto lengths = lex->syllableLengths(rec);
  EXPECT_EQ(std::vector<uint8_t>(lengths.begin(), lengths.end()), (std::vector<uint8_t>{5, 3}));
  EXPECT_EQ(lex->weight(rec), 500);
  EXPECT_EQ(lex->syllableCount(rec), 2);

  // Outside [0, count) every accessor answers empty instead of reading.
  for (int64_t bad : {int64_t{-1}, lex->count(), int64_t{1} << 40}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(lex->codeRecord(bad), -1);
    EXPECT_EQ(lex->abbrRecord(bad), -1);
    EXPECT_EQ(lex->t9Record(bad), -1);
    EXPECT_EQ(lex->wordRecord(bad), -1);
    EXPECT_EQ(lex->entry(bad), LexEntry{});
    EXPECT_EQ(lex->weight(bad), 0);
    EXPECT_EQ(lex->syllableCount(bad), 0);
    EXPECT_TRUE(lex->codeView(bad).empty());
    EXPECT_FALSE(lex->codeMatches(bad, ""));
  }
  EXPECT_TRUE(lex->useAcceleratedIndex());
}

TEST(Lexicon, CodeMatchesWithWildcards) {
  TempFolder dir;
  const auto lex = openBytes(dir, build(sampleEntries()));
  ASSERT_TRUE(lex);
  const auto recordOf = [&](std::string_view code) {
    const IndexRange r = lex->codeRange(code, false);
    EXPECT_EQ(r.size(), 1) << code;
    return lex->codeRecord(r.lower);
  };
  EXPECT_TRUE(lex->codeMatches(recordOf("ni"), "n?"));
  EXPECT_FALSE(lex->codeMatches(recordOf("nin"), "n?"));
  EXPECT_TRUE(lex->codeMatches(recordOf("nin"), "n?n"));
  EXPECT_FALSE(lex->codeMatches(recordOf("ni"), "m?"));
  EXPECT_TRUE(lex->codeMatches(recordOf("ni"), "ni"));
  int twoLetter = 0;
  for (int64_t rec = 0; rec < lex->count(); ++rec) {
    SCOPED_TRACE(std::string(lex->codeView(rec)));
    EXPECT_EQ(lex->codeMatches(rec, "??"), lex->codeView(rec).size() == 2);
    twoLetter += lex->codeView(rec).size() == 2;
  }
  EXPECT_EQ(twoLetter, 3);  // an, ni, mi
}

TEST(Lexicon, T9TableMapsLowerCaseLettersOnly) {
  const auto& table = Lexicon::t9Table();
  std::string digits;
  for (char c = 'a'; c <= 'z'; ++c) digits.push_back(static_cast<char>(table[c]));
  EXPECT_EQ(digits, "22233344455566677778889999");
  EXPECT_EQ(table['A'], 0);
  EXPECT_EQ(table['2'], 0);
  EXPECT_EQ(table[0xFF], 0);
}

TEST(Lexicon, HeaderSizeAndMagicDecideOpening) {
  TempFolder dir;
  std::string header = "TKD1";
  for (int i = 0; i < 6; ++i) header.append("\x00\x00\x00\x00", 4);
  for (int i = 0; i < 5; ++i) writeU32(header, 8 + 4 * i, 28);
  ASSERT_EQ(header.size(), 28u);

  EXPECT_FALSE(openBytes(dir, header)) << "28 bytes";
  const auto lex = openBytes(dir, header + '\0');
  ASSERT_TRUE(lex) << "29 bytes";
  EXPECT_EQ(lex->count(), 0);
  EXPECT_FALSE(lex->t9Index());
  for (KeyKind kind : {KeyKind::code, KeyKind::abbr, KeyKind::t9, KeyKind::word}) {
    EXPECT_TRUE(lex->range(kind, "a", true).empty());
  }
  // With no records, zero offsets are as good as any.
  std::string zeros = header + '\0';
  for (int i = 0; i < 5; ++i) writeU32(zeros, 8 + 4 * i, 0);
  EXPECT_TRUE(openBytes(dir, zeros));

  std::string wrongMagic = build(sampleEntries());
  wrongMagic[3] = '2';
  EXPECT_FALSE(openBytes(dir, wrongMagic));
  EXPECT_FALSE(openBytes(dir, ""));
  EXPECT_FALSE(Lexicon::open(dir.path() / "missing.bin"));
  EXPECT_FALSE(Lexicon::open(dir.path()));
}

TEST(Lexicon, WeightIsSignExtended) {
  TempFolder dir;
  std::string bytes = build({{"啊", {"a"}, 7}}, /*t9=*/false);
  // With one record and no trailer, the weight is the last two bytes before the initials index.
  const size_t weightAt = readU32(bytes, 16) - 2;
  struct Case {
    uint8_t low, high;
    int64_t weight;
  };
  const Case cases[] = {{0xFF, 0xFF, -1}, {0x00, 0x80, -32768}, {0xFF, 0x7F, 32767}, {7, 0, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weight);
    bytes[weightAt] = static_cast<char>(c.low);
    bytes[weightAt + 1] = static_cast<char>(c.high);
    const auto lex = openBytes(dir, bytes);
    ASSERT_TRUE(lex);
    EXPECT_EQ(lex->weight(0), c.weight);
    EXPECT_EQ(lex->entry(0).weight, c.weight);
  }
}

TEST(Lexicon, InvalidUtf8IsReplacedWhenDecoded) {
  TempFolder dir;
  std::string bytes = build({{"ab", {"a"}, 1}}, /*t9=*/false);
  const size_t wordAt = readU32(bytes, 16) - 4;  // "ab" then the weight
  bytes[wordAt] = '\xC3';
  const auto lex = openBytes(dir, bytes);
  ASSERT_TRUE(lex);
  EXPECT_EQ(lex->wordView(0),
            "\xC3"
            "b");
  EXPECT_EQ(lex->entry(0).word,
            "\xEF\xBF\xBD"
            "b");
}

// Each damage points a table, record or index entry outside the file or at a wrong place; all
// must be refused at open rather than read later.
TEST(Lexicon, DamagedFileFailsToOpen) {
  TempFolder dir;
  const std::string good = build(sampleEntries(), /*t9=*/false);
  ASSERT_TRUE(openBytes(dir, good));
  const auto [count, offRecOffsets, offRecords, offAbbr, offT9, offWord] = headerOf(good);
  const auto size = static_cast<uint32_t>(good.size());
  const uint32_t lastRecordOffset = readU32(good, offRecOffsets + 4 * (count - 1));
  const uint32_t lastRecord = offRecords + lastRecordOffset;
  const uint32_t firstRecord = offRecords + readU32(good, offRecOffsets);
  const auto firstCodeLen = static_cast<uint8_t>(good[firstRecord]);
  const uint32_t firstK = firstRecord + 1 + firstCodeLen;  // syllable count of record 0

  struct Case {
    std::string name;
    std::function<void(std::string&)> damage;
  };
  const auto u32 = [](uint32_t at, uint32_t v) {
    return [at, v](std::string& b) { writeU32(b, at, v); };
  };
  const auto byte = [](uint32_t at, uint8_t v) {
    return [at, v](std::string& b) { b[at] = static_cast<char>(v); };
  };
  const Case cases[] = {
      {"count huge", u32(4, 0xFFFFFFFF)},
      {"count one too many for the tables", u32(4, (size - offWord) / 4 + 1)},
      {"record-offset table past the end", u32(8, size - 4 * count + 1)},
      {"record-offset table at 4 GiB", u32(8, 0xFFFFFFFF)},
      {"record area at the last byte", u32(12, size - 1)},
      {"record area past the end", u32(12, size + 1)},
      {"record area at 4 GiB", u32(12, 0xFFFFFFFF)},
      {"initials index past the end", u32(16, size - 4 * count + 1)},
      {"nine-key index past the end", u32(20, size - 4 * count + 1)},
      {"word index past the end", u32(24, size - 4 * count + 1)},
      {"word index at 4 GiB", u32(24, 0xFFFFFFFF)},
      {"record offset past the end", u32(offRecOffsets + 4 * (count - 1), size)},
      {"record offset at 4 GiB", u32(offRecOffsets, 0xFFFFFFFF)},
      {"record starts at the last byte", u32(offRecOffsets, size - 1 - offRecords)},
      {"code length runs past the end", byte(lastRecord, 255)},
      {"syllable count too large", byte(firstK, 255)},
      {"syllable count one more", byte(firstK, good[firstK] + 1)},
      {"syllable lengths do not add up", byte(firstK + 1, good[firstK + 1] + 1)},
      {"word length runs past the end",
       [&](std::string& b) {
         const uint32_t p = lastRecord + 1 + static_cast<uint8_t>(b[lastRecord]);
         b[p + 1 + static_cast<uint8_t>(b[p])] = '\xFF';
       }},
      {"initials entry equal to count", u32(offAbbr, count)},
      {"nine-key entry at 4 GiB", u32(offT9 + 4, 0xFFFFFFFF)},
      {"word entry equal to count", u32(offWord + 4 * (count - 1), count)},
      {"file cut inside the word index", [&](std::string& b) { b.resize(size - 1); }},
      {"file cut inside the records", [&](std::string& b) { b.resize(offAbbr - 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.damage(bytes);
    ASSERT_NE(bytes, good);
    EXPECT_FALSE(openBytes(dir, bytes));
  }

  // An empty syllable whose neighbour makes up the sum still breaks the initials key.
  std::string emptySyllable = build({{"中国", {"zhong", "guo"}, 1}}, /*t9=*/false);
  const uint32_t rec = readU32(emptySyllable, 12);
  const uint32_t lengths = rec + 1 + 8 + 1;
  emptySyllable[lengths] = 0;
  emptySyllable[lengths + 1] = 8;
  EXPECT_FALSE(openBytes(dir, emptySyllable));
}

// Damage that keeps every read inside the file but would make searches answer wrongly: tables
// the header places over each other, and tables out of order. Each is refused with the file and
// the reason in one log line.
TEST(Lexicon, TablesOutOfPlaceOrOutOfOrderAreRefusedWithTheirReason) {
  TempFolder dir;
  const std::string good = build(sampleEntries());
  const auto [count, offRecOffsets, offRecords, offAbbr, offT9, offWord] = headerOf(good);
  // Swaps entries i and j of the u32 table at `table`.
  const auto swapped = [](uint32_t table, uint32_t i, uint32_t j) {
    return [=](std::string& b) {
      const uint32_t a = readU32(b, table + 4 * i);
      writeU32(b, table + 4 * i, readU32(b, table + 4 * j));
      writeU32(b, table + 4 * j, a);
    };
  };
  struct Case {
    std::string name;
    std::function<void(std::string&)> damage;
    std::string reason;
  };
  const Case cases[] = {
      {"record-offset table reversed",
       [&](std::string& b) {
         for (uint32_t i = 0; i < count / 2; ++i) swapped(offRecOffsets, i, count - 1 - i)(b);
       },
       "records are out of order"},
      {"two records swapped", swapped(offRecOffsets, 0, 1), "records are out of order"},
      {"initials index entries swapped", swapped(offAbbr, 0, count - 1),
       "initials index is out of order"},
      {"nine-key index entries swapped", swapped(offT9, 0, count - 1),
       "nine-key index is out of order"},
      {"word index entries swapped", swapped(offWord, 0, count - 1), "word index is out of order"},
      {"a record listed twice",
       [&](std::string& b) { writeU32(b, offWord + 4, readU32(b, offWord)); }, "twice"},
      {"initials index over the header", [](std::string& b) { writeU32(b, 16, 0); },
       "initials index overlaps the header"},
      {"nine-key index over the initials index", [&](std::string& b) { writeU32(b, 20, offAbbr); },
       "initials index overlaps its nine-key index"},
      {"word index half over the nine-key index",
       [&](std::string& b) { writeU32(b, 24, offT9 + 2 * count); }, "overlaps its word index"},
      {"record-offset table over the record area",
       [&](std::string& b) { writeU32(b, 8, offRecords - 2); }, "overlaps the record area"},
      {"record area over the header", [](std::string& b) { writeU32(b, 12, 4); },
       "record area overlaps the header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.damage(bytes);
    ASSERT_NE(bytes, good);
    platform::LogCapture capture;
    EXPECT_FALSE(openBytes(dir, bytes));
    test::expectRefusal(capture.messages(), dir.path() / "lexicon.bin", c.reason);
  }
}

// Whatever single byte of a small file is changed, opening either refuses it or gives a lexicon
// whose every accessor and range search stays inside the file.
TEST(Lexicon, EveryChangedByteOpensSafelyOrFails) {
  TempFolder dir;
  const std::string good = build(sampleEntries());
  for (size_t at = 0; at < good.size(); ++at) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
      std::string bytes = good;
      bytes[at] = static_cast<char>(value);
      const auto lex = openBytes(dir, bytes);
      if (!lex) continue;
      for (int64_t rec = 0; rec < lex->count(); ++rec) {
        (void)lex->entry(rec);
        (void)lex->codeMatches(rec, "??");
      }
      for (KeyKind kind : {KeyKind::code, KeyKind::abbr, KeyKind::t9, KeyKind::word}) {
        for (int64_t pos : lex->range(kind, "z", true)) (void)lex->entry(lex->record(kind, pos));
        (void)lex->range(kind, "an", false);
      }
      if (const T9LexiconIndex* t9 = lex->t9Index()) {
        for (const char* key : {"2", "6", "64", "9466", "946644"}) {
          if (auto hits = t9->prefixRecords(key, 48)) {
            for (int64_t rec : *hits) EXPECT_LT(rec, lex->count());
          }
        }
      }
    }
  }
}

TEST(Lexicon, DamagedTrailerLeavesLexiconWithoutNineKeyIndex) {
  TempFolder dir;
  const std::string good = build(sampleEntries());
  {
    const auto lex = openBytes(dir, good);
    ASSERT_TRUE(lex);
    ASSERT_TRUE(lex->t9Index());
  }
  const uint32_t count = readU32(good, 4);
  const uint32_t recordsEnd = readU32(good, 24) + 4 * count;
  const size_t size = good.size();
  const uint64_t off = testing::readU64(good, size - 8);
  ASSERT_EQ(off, recordsEnd);
  struct Case {
    std::string name;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"trailer magic", [&](std::string& b) { b[size - 16] = 'X'; }},
      {"offset below the end of the tables",
       [&](std::string& b) { writeU64(b, size - 8, recordsEnd - 1); }},
      {"offset too near the end", [&](std::string& b) { writeU64(b, size - 8, size - 47); }},
      {"offset far past the end", [&](std::string& b) { writeU64(b, size - 8, ~uint64_t{0}); }},
      {"header magic", [&](std::string& b) { b[off + 7] = '2'; }},
      {"lexicon count differs", [&](std::string& b) { writeU32(b, off + 8, count + 1); }},
      {"longest prefix not 6", [&](std::string& b) { writeU32(b, off + 16, 7); }},
      {"most records not 48", [&](std::string& b) { writeU32(b, off + 20, 47); }},
      {"text length one more",
       [&](std::string& b) { writeU32(b, off + 24, readU32(b, off + 24) + 1); }},
      {"prefix count one less",
       [&](std::string& b) { writeU32(b, off + 12, readU32(b, off + 12) - 1); }},
      {"record count one more",
       [&](std::string& b) { writeU32(b, off + 28, readU32(b, off + 28) + 1); }},
      {"syllable weight not a number", [&](std::string& b) { b[off + 32 + 3] = 'x'; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.damage(bytes);
    const auto lex = openBytes(dir, bytes);
    ASSERT_TRUE(lex);
    EXPECT_FALSE(lex->t9Index());
    EXPECT_EQ(lex->t9Range("64", false).size(), 2);
  }
}

TEST(Lexicon, AZeroedCountIsRefusedAndLoggedWithItsReason) {
  TempFolder dir;
  std::string damaged = build(sampleEntries());
  writeU32(damaged, 4, 0);
  platform::LogCapture capture;
  EXPECT_FALSE(openBytes(dir, damaged));
  const auto messages = capture.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find((dir.path() / "lexicon.bin").string()), std::string::npos)
      << messages[0];
  EXPECT_NE(messages[0].find("record count 0"), std::string::npos) << messages[0];

  // A missing file is no fault and says nothing; a folder in the file's place does.
  EXPECT_FALSE(Lexicon::open(dir.path() / "absent.bin"));
  EXPECT_EQ(capture.messages().size(), 1u);
  std::filesystem::create_directory(dir.path() / "folder.bin");
  EXPECT_FALSE(Lexicon::open(dir.path() / "folder.bin"));
  ASSERT_EQ(capture.messages().size(), 2u);
  EXPECT_NE(capture.messages()[1].find("not a regular file"), std::string::npos);
}

TEST(LexiconWriter, EqualCodesStoreHeaviestFirstThenInputOrder) {
  TempFolder dir;
  const auto lex = openBytes(dir, build({
                                      {"事", {"shi"}, 500},
                                      {"是", {"shi"}, 900},
                                      {"十", {"shi"}, 500},
                                      {"时", {"shi"}, 700},
                                      {"诗人", {"shi", "ren"}, 800},
                                      {"上", {"shang"}, 100},
                                      {"说", {"shuo"}, 1000},
                                  }));
  ASSERT_TRUE(lex);
  std::vector<std::string> words;
  for (int64_t rec = 0; rec < lex->count(); ++rec) words.emplace_back(lex->wordView(rec));
  EXPECT_EQ(words, (std::vector<std::string>{"上", "是", "时", "事", "十", "诗人", "说"}));
}

TEST(LexiconWriter, IndexTiesListHeaviestFirstThenRecordOrder) {
  TempFolder dir;
  const auto lex = openBytes(dir, build({
                                      {"杂感", {"za", "gan"}, 10},
                                      {"咋搞", {"za", "gao"}, 20},
                                      {"中国", {"zhong", "guo"}, 500},
                                      {"整个", {"zheng", "ge"}, 300},
                                      {"早高", {"zao", "gao"}, 20},
                                      {"米", {"mi"}, 100},
                                      {"你", {"ni"}, 200},
                                      {"行", {"hang"}, 200},
                                      {"行", {"xing"}, 400},
                                      {"行", {"heng"}, 200},
                                  }));
  ASSERT_TRUE(lex);
  struct Case {
    KeyKind kind;
    std::string key;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      // 咋搞 and 早高 tie at 20: record order (zagao before zaogao).
      {KeyKind::abbr, "zg", {"中国", "整个", "咋搞", "早高", "杂感"}},
      {KeyKind::t9, "64", {"你", "米"}},
      {KeyKind::code, "za", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(wordsInOrder(*lex, c.kind, lex->range(c.kind, c.key, false)), c.words);
  }
  std::vector<std::string> readings;
  for (int64_t pos : lex->wordRange("行", false)) {
    readings.emplace_back(lex->codeView(lex->wordRecord(pos)));
  }
  // hang and heng tie at 200: record order.
  EXPECT_EQ(readings, (std::vector<std::string>{"xing", "hang", "heng"}));
}

TEST(LexiconWriter, TrailerListsTheHeaviestRecordsOfEveryPrefix) {
  // 70 codes starting with w (digit 9) and a few others, with many tied weights.
  std::vector<LexEntry> entries;
  for (int i = 0; i < 70; ++i) {
    const std::string code = std::string("w") + static_cast<char>('a' + i / 26) +
                             static_cast<char>('a' + i % 26) + (i % 3 == 0 ? "ng" : "");
    entries.push_back({"字" + std::to_string(i), {code}, (i * 37 % 11) * 10 - 40});
  }
  entries.push_back({"你", {"ni"}, 5});
  entries.push_back({"你好", {"ni", "hao"}, 9});
  TempFolder dir;
  const auto lex = openBytes(dir, build(entries));
  ASSERT_TRUE(lex);
  const T9LexiconIndex* t9 = lex->t9Index();
  ASSERT_TRUE(t9);

  // Expected lists computed from the records themselves.
  std::map<std::string, std::vector<int64_t>> expected;
  for (int64_t rec = 0; rec < lex->count(); ++rec) {
    std::string digits;
    for (char c : lex->codeView(rec)) {
      digits.push_back(static_cast<char>(Lexicon::t9Table()[static_cast<uint8_t>(c)]));
    }
    for (size_t n = 1; n <= std::min<size_t>(6, digits.size()); ++n) {
      expected[digits.substr(0, n)].push_back(rec);
    }
  }
  for (auto& [prefix, records] : expected) {
    SCOPED_TRACE(prefix);
    std::stable_sort(records.begin(), records.end(),
                     [&](int64_t a, int64_t b) { return lex->weight(a) > lex->weight(b); });
    if (records.size() > 48) records.resize(48);
    EXPECT_EQ(t9->prefixRecords(prefix, 48), records);
  }
  EXPECT_EQ(t9->prefixCount(), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(expected["9"].size(), 48u);
  EXPECT_EQ(t9->prefixRecords("8", 48), std::vector<int64_t>{});
  EXPECT_EQ(t9->prefixRecords("6443", 48), std::vector<int64_t>{});
}

TEST(LexiconWriter, SyllableWeightsCombineSingleCharacterRecords) {
  TempFolder dir;
  const auto lex = openBytes(dir, build({
                                      {"中", {"zhong"}, 300},
                                      {"种", {"zhong"}, 200},
                                      {"钟", {"zhong"}, 0},
                                      {"中国", {"zhong", "guo"}, 5000},
                                      {"重", {"zhong", "zhong"}, 5000},
                                      {"啊", {"a"}, 32767},
                                      {"阿", {"a"}, 32767},
                                      {"呣", {"m"}, -32768},
                                      {"ab", {"ai"}, 100},
                                  }));
  ASSERT_TRUE(lex);
  ASSERT_TRUE(lex->t9Index());
  const auto& weights = lex->t9Index()->syllableWeights();
  const auto zhong = static_cast<int64_t>(
      std::llround(1000 * std::log(std::exp(0.3) + std::exp(0.2) + std::exp(0.0))));
  EXPECT_EQ(weights, (std::map<std::string, int64_t, std::less<>>{
                         {"a", 32767 + 693}, {"m", -32768}, {"zhong", zhong}}));
}

TEST(LexiconWriter, RejectsWhatTheFormatCannotHold) {
  struct Case {
    std::string name;
    LexEntry entry;
  };
  const Case cases[] = {
      {"empty word", {"", {"a"}, 1}},
      {"word of 256 bytes", {std::string(256, 'x'), {"a"}, 1}},
      {"word not UTF-8", {"\xC3", {"a"}, 1}},
      {"word with a tab", {"a\tb", {"a"}, 1}},
      {"no syllables", {"啊", {}, 1}},
      {"256 syllables", {"啊", std::vector<std::string>(256, "a"), 1}},
      {"empty syllable", {"啊", {"a", ""}, 1}},
      {"upper-case syllable", {"啊", {"A"}, 1}},
      {"syllable with u umlaut", {"绿", {"lü"}, 1}},
      {"syllable with a digit", {"啊", {"a1"}, 1}},
      {"code of 256 letters", {"啊", {std::string(128, 'a'), std::string(128, 'b')}, 1}},
      {"weight above 32767", {"啊", {"a"}, 32768}},
      {"weight below -32768", {"啊", {"a"}, -32769}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = writer::build({{"好", {"hao"}, 1}, c.entry});
    ASSERT_FALSE(bytes.has_value());
    EXPECT_NE(bytes.error().find("entry 2"), std::string::npos) << bytes.error();
  }
  // The limits themselves are accepted.
  TempFolder dir;
  const auto lex = openBytes(dir, build({
                                      {std::string(255, 'x'), {"a"}, 32767},
                                      {"啊", std::vector<std::string>(255, "a"), -32768},
                                  }));
  ASSERT_TRUE(lex);
  EXPECT_EQ(lex->count(), 2);
  EXPECT_EQ(lex->syllableCount(1), 255);
  EXPECT_EQ(lex->wordView(0).size(), 255u);
}

TEST(LexiconWriter, TextFormRoundTrips) {
  const std::string text =
      "# comment\n"
      "\n"
      "中国\tzhong guo\t500\r\n"
      "你\tni\t-3\n"
      "井#\tjing\t1\n"
      "安\tan\t+7";
  const auto entries = writer::parseText(text);
  ASSERT_TRUE(entries.has_value()) << entries.error();
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ((*entries)[0], (LexEntry{"中国", {"zhong", "guo"}, 500}));
  EXPECT_EQ((*entries)[1], (LexEntry{"你", {"ni"}, -3}));
  EXPECT_EQ((*entries)[3], (LexEntry{"安", {"an"}, 7}));

  TempFolder dir;
  const std::string bytes = build(*entries);
  const auto lex = openBytes(dir, bytes);
  ASSERT_TRUE(lex);
  const std::string dumped = writer::dumpText(*lex);
  EXPECT_NE(dumped.find("安\tan\t7\n"), std::string::npos);
  const auto again = writer::parseText(dumped);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(build(*again), bytes);
}

TEST(LexiconWriter, TextFormErrorsNameTheLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"你\tni", "line 1:"},           {"# c\n你\tni\t1\textra", "line 2:"},
      {"你\tni\tmany", "line 1:"},     {"你\tni\t", "line 1:"},
      {"你好\tni  hao\t1", "line 1:"}, {"你好\tni hao \t1", "line 1:"},
      {"你\tNi\t1", "line 1:"},        {"\tni\t1", "line 1:"},
      {"你\tni\t40000", "line 1:"},    {"你\tni\t1\n\n\n你\t\t1", "line 4:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto entries = writer::parseText(c.text);
    ASSERT_FALSE(entries.has_value());
    EXPECT_EQ(entries.error().rfind(c.error, 0), 0u) << entries.error();
  }
}

TEST(LexiconWriter, WritesTheFileWhole) {
  TempFolder dir;
  const auto path = dir.path() / "out.bin";
  ASSERT_TRUE(writer::writeFile(path, sampleEntries()).has_value());
  const auto lex = Lexicon::open(path);
  ASSERT_TRUE(lex);
  EXPECT_EQ(lex->count(), 8);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_FALSE(writer::writeFile(dir.path() / "no" / "such" / "dir.bin", sampleEntries()));
  EXPECT_FALSE(writer::writeFile(path, {{"", {"a"}, 1}}));
  EXPECT_TRUE(Lexicon::open(path));  // a failed build leaves the old file alone
}

}  // namespace
}  // namespace torvik
