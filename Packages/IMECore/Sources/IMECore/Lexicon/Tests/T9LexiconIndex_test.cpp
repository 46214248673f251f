#include "IMECore/Lexicon/T9LexiconIndex.h"

#include <gtest/gtest.h>

#include <functional>

#include "IMECore/Lexicon/Tests/LexiconTestSupport.h"

namespace torvik {
namespace {

using testing::readU32;
using testing::writeU32;
using testing::writeU64;
using Weights = std::map<std::string, int64_t, std::less<>>;

struct Descriptor {
  uint32_t key;
  uint32_t first;
  uint32_t n;
};

// A hand-made trailer after `tablesEnd` filler bytes that stand for the lexicon's own tables;
// the writer only makes sound trailers, and these tests need broken ones too.
struct Trailer {
  std::string text = {};
  std::vector<Descriptor> descriptors = {};
  std::vector<uint32_t> records = {};
  uint32_t lexiconCount = 10;
  size_t tablesEnd = 0;

  std::string bytes() const {
    std::string b(tablesEnd, '\x5A');
    b += "TKT9I001";
    const auto u32 = [&b](uint64_t v) {
      b.append(4, '\0');
      writeU32(b, b.size() - 4, v);
    };
    u32(lexiconCount);
    u32(descriptors.size());
    u32(6);
    u32(48);
    u32(text.size());
    u32(records.size());
    b += text;
    for (const auto& d : descriptors) {
      u32(d.key);
      u32(d.first);
      u32(d.n);
    }
    for (uint32_t r : records) u32(r);
    b += "TKT9F001";
    b.append(8, '\0');
    writeU64(b, b.size() - 8, tablesEnd);
    return b;
  }
};

std::unique_ptr<T9LexiconIndex> openTrailer(const std::string& bytes, int64_t lexiconCount,
                                            int64_t recordsEnd) {
  return T9LexiconIndex::open(reinterpret_cast<const uint8_t*>(bytes.data()),
                              static_cast<int64_t>(bytes.size()), lexiconCount, recordsEnd);
}

// Two prefixes: "2" with five records and "94" with two.
Trailer sampleTrailer() {
  return {.text = "a\t10\nzhong\t-3\n",
          .descriptors = {{0x12, 0, 5}, {0x194, 5, 2}},
          .records = {4, 3, 2, 1, 0, 9, 8},
          .lexiconCount = 10,
          .tablesEnd = 40};
}

TEST(T9LexiconIndex, PacksDigitsAfterALeadingOne) {
  struct Case {
    std::string key;
    uint32_t packed;
  };
  const Case cases[] = {{"94", 0x194}, {"2", 0x12}, {"999999", 0x1999999}, {"9466", 0x19466}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(T9LexiconIndex::packedKey(c.key), c.packed);
  }
}

TEST(T9LexiconIndex, RefusedKeysAndLimitsGiveNone) {
  const std::string bytes = sampleTrailer().bytes();
  const auto index = openTrailer(bytes, 10, 40);
  ASSERT_TRUE(index);
  for (const char* key : {"1", "0", "9a", "", "2345678", "2 ", "a"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(index->prefixRecords(key, 48), std::nullopt);
    EXPECT_EQ(T9LexiconIndex::packedKey(key), std::nullopt);
  }
  for (int64_t limit : {int64_t{0}, int64_t{49}, int64_t{-1}, int64_t{1} << 40}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(index->prefixRecords("2", limit), std::nullopt);
  }
  EXPECT_EQ(index->prefixRecords("2", 1), (std::vector<int64_t>{4}));
}

TEST(T9LexiconIndex, AnswersStoredListsCutToTheLimit) {
  const std::string bytes = sampleTrailer().bytes();
  const auto index = openTrailer(bytes, 10, 40);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->prefixRecords("2", 3), (std::vector<int64_t>{4, 3, 2}));
  EXPECT_EQ(index->prefixRecords("2", 48), (std::vector<int64_t>{4, 3, 2, 1, 0}));
  EXPECT_EQ(index->prefixRecords("94", 48), (std::vector<int64_t>{9, 8}));
  // Absent prefixes, below, between and above the stored keys, are empty answers, not none.
  for (const char* key : {"3", "9", "95", "99", "222222", "946"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(index->prefixRecords(key, 48), std::vector<int64_t>{});
  }
  EXPECT_EQ(index->syllableWeights(), (Weights{{"a", 10}, {"zhong", -3}}));
  EXPECT_EQ(index->prefixCount(), 2);
  EXPECT_EQ(index->recordCount(), 7);
}

TEST(T9LexiconIndex, NoPrefixesGivesEmptyAnswers) {
  Trailer t;
  const std::string bytes = t.bytes();
  ASSERT_EQ(bytes.size(), 48u);
  const auto index = openTrailer(bytes, 10, 0);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->prefixRecords("2", 48), std::vector<int64_t>{});
  EXPECT_EQ(index->prefixRecords("1", 48), std::nullopt);
  EXPECT_TRUE(index->syllableWeights().empty());
}

// Descriptors are checked when the index opens; record numbers, too many to read at every start,
// when a lookup reaches them.
TEST(T9LexiconIndex, DamagedEntriesAreRefusedAtOpenOrGiveNoneAtLookup) {
  struct Case {
    std::string name;
    std::vector<Descriptor> descriptors;
    std::vector<uint32_t> records;
    bool opens;
    int64_t limit = 48;
    bool answered = false;
  };
  const Case cases[] = {
      {"n above 48", {{0x12, 0, 49}}, std::vector<uint32_t>(49, 1), false},
      {"n exactly 48", {{0x12, 0, 48}}, std::vector<uint32_t>(48, 1), true, 48, true},
      {"list past the record numbers", {{0x12, 1, 3}}, {1, 2, 3}, false},
      {"first near 4 GiB", {{0x12, 0xFFFFFFFF, 2}}, {1, 2}, false},
      {"keys out of order", {{0x194, 0, 1}, {0x12, 1, 1}}, {1, 2}, false},
      {"a key repeated", {{0x12, 0, 1}, {0x12, 1, 1}}, {1, 2}, false},
      {"record number equal to the lexicon count", {{0x12, 0, 3}}, {1, 10, 2}, true, 2, false},
      {"bad record number beyond the limit", {{0x12, 0, 3}}, {1, 2, 10}, true, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trailer t{.descriptors = c.descriptors, .records = c.records};
    const std::string bytes = t.bytes();
    const auto index = openTrailer(bytes, 10, 0);
    ASSERT_EQ(index != nullptr, c.opens);
    if (index) {
      EXPECT_EQ(index->prefixRecords("2", c.limit).has_value(), c.answered);
    }
  }
}

TEST(T9LexiconIndex, EveryOpeningCheckRefusesABrokenTrailer) {
  const Trailer sample = sampleTrailer();
  const std::string good = sample.bytes();
  ASSERT_TRUE(openTrailer(good, 10, 40));
  const size_t size = good.size();
  const size_t off = sample.tablesEnd;
  struct Case {
    std::string name;
    std::function<void(std::string&)> damage;
    int64_t lexiconCount = 10;
    int64_t recordsEnd = 40;
  };
  const auto u32 = [](size_t at, uint64_t v) {
    return [at, v](std::string& b) { writeU32(b, at, v); };
  };
  const auto keep = [](std::string&) {};
  const Case cases[] = {
      {"shorter than 48 bytes", [](std::string& b) { b = b.substr(b.size() - 47); }, 10, 0},
      {"trailer magic", [&](std::string& b) { b[size - 9] = '2'; }},
      {"offset below the end of the tables", keep, 10, 41},
      {"offset above size - 48", [&](std::string& b) { writeU64(b, size - 8, size - 47); }},
      {"offset with the top bit set",
       [&](std::string& b) { writeU64(b, size - 8, uint64_t{1} << 63); }},
      {"header magic", [&](std::string& b) { b[off] = 't'; }},
      {"lexicon count differs", keep, 11},
      {"longest prefix not 6", u32(off + 16, 5)},
      {"most records not 48", u32(off + 20, 64)},
      {"prefix count above size / 12", u32(off + 12, size / 12 + 1)},
      {"record count above size / 4", u32(off + 28, size / 4 + 1)},
      {"text longer than the file", u32(off + 24, size - off - 31)},
      {"text length at 4 GiB", u32(off + 24, 0xFFFFFFFF)},
      {"parts add up to one record number short", u32(off + 28, 6)},
      {"parts add up to one byte long", u32(off + 24, sample.text.size() + 1)},
      {"syllable weight is not an integer", [&](std::string& b) { b[off + 32 + 2] = 'x'; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.damage(bytes);
    EXPECT_FALSE(openTrailer(bytes, c.lexiconCount, c.recordsEnd));
  }
  // Without tables of its own (recordsEnd 0) any offset that fits is accepted.
  EXPECT_TRUE(openTrailer(good, 10, 0));
  EXPECT_TRUE(openTrailer(good, 10, 40));
}

TEST(T9LexiconIndex, SyllableWeightText) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<Weights> weights;
  };
  const Case cases[] = {
      {"two lines", "a\t1\nb\t-2\n", Weights{{"a", 1}, {"b", -2}}},
      {"plus sign", "a\t+5", Weights{{"a", 5}}},
      {"empty lines ignored", "\n\na\t1\n\n", Weights{{"a", 1}}},
      {"later line replaces", "a\t1\na\t2", Weights{{"a", 2}}},
      {"two tabs in a row", "a\t\t3", Weights{{"a", 3}}},
      {"tabs at both ends", "\ta\t3\t", Weights{{"a", 3}}},
      {"empty text", "", Weights{}},
      {"invalid UTF-8 replaced", "\xFF\t1", Weights{{"\xEF\xBF\xBD", 1}}},
      {"three pieces", "a\t1\tx", std::nullopt},
      {"one piece", "a", std::nullopt},
      {"space instead of tab", "a 1", std::nullopt},
      {"weight not an integer", "a\tx", std::nullopt},
      {"weight with a fraction", "a\t1.5", std::nullopt},
      {"weight beyond 64 bits", "a\t99999999999999999999", std::nullopt},
      {"one bad line among good ones", "a\t1\nb\n", std::nullopt},
      {"CR LF does not end a line", "a\t1\r\nb\t2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trailer t{.text = c.text};
    const std::string bytes = t.bytes();
    const auto index = openTrailer(bytes, 10, 0);
    ASSERT_EQ(index != nullptr, c.weights.has_value());
    if (index) {
      EXPECT_EQ(index->syllableWeights(), *c.weights);
    }
  }
}

}  // namespace
}  // namespace torvik
