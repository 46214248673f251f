#include "IMECore/Bigram/BigramModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stop_token>
#include <thread>
#include <vector>

#include "Foundation/Logger.h"
#include "IMECore/Lexicon/ResourceFile.h"
#include "TestSupport/TempFolder.h"
#include "tools/bigram/NgramTableWriter.h"

namespace torvik {
namespace {

using namespace tools;  // the fixture writers

using test::TempFolder;

// FNV-1a 32 written out from its definition in wide arithmetic, independent of the model's code.
uint32_t referenceFnv1a(std::string_view text) {
  uint64_t h = 2166136261u;
  for (const unsigned char byte : text) {
    h ^= byte;
    h = (h * 16777619u) % (uint64_t{1} << 32);
  }
  return static_cast<uint32_t>(h);
}

NgramEntry raw(uint64_t key, int64_t value) {
  return {.kind = NgramEntryKind::rawKey, .rawKey = key, .value = value};
}

std::string encode(const std::vector<NgramEntry>& entries, bool bucketIndex = true) {
  auto table = encodeNgramTable(entries, {.bucketIndex = bucketIndex});
  EXPECT_TRUE(table.has_value()) << table.error();
  return table ? table->bytes : std::string();
}

void putU32(std::string& bytes, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void putU64(std::string& bytes, size_t offset, uint64_t v) {
  putU32(bytes, offset, static_cast<uint32_t>(v));
  putU32(bytes, offset + 4, static_cast<uint32_t>(v >> 32));
}

// Keys placed at the edges that the search and the bucket index must get right: the first and
// last possible keys, both sides of bucket boundaries and of the top bit, a crowded bucket, and
// the extreme values.
std::vector<NgramEntry> edgeEntries() {
  std::vector<NgramEntry> entries = {
      raw(0x0000000000000000, 11),
      raw(0x000FFFFFFFFFFFFF, 12),  // last key of bucket 0
      raw(0x0010000000000000, 13),  // first key of bucket 1; bucket 2 stays empty
      raw(0x0030000012345678, 14),
      raw(0x7FFFFFFFFFFFFFFF, -32768),  // last key without the top bit
      raw(0x8000000000000000, 32767),   // first key with it
      raw(0xFFF0000000000000, -1),      // first key of the last bucket
      raw(0xFFFFFFFFFFFFFFFE, 0),
      raw(0xFFFFFFFFFFFFFFFF, 16),  // last possible key
      {.kind = NgramEntryKind::unigram, .token = "中", .value = -4000},
      {.kind = NgramEntryKind::pair, .history = "^", .token = "中", .value = -900},
      {.kind = NgramEntryKind::backoff, .history = "^", .value = -300},
  };
  for (uint32_t t = 0; t < 60; ++t) {
    entries.push_back(raw(BigramModel::key(0x12300000u + (t % 5), 0x1000u * t), 100 + t));
  }
  return entries;
}

std::map<uint64_t, int64_t> oracleOf(const std::vector<NgramEntry>& entries) {
  std::map<uint64_t, int64_t> oracle;
  for (const auto& e : entries) oracle.try_emplace(e.key(), e.value);
  return oracle;
}

// Every stored key, its neighbours, keys one bucket away, and keys in empty buckets (including
// one whose token half equals the token of the next bucket's first key).
std::vector<uint64_t> queryKeys(const std::map<uint64_t, int64_t>& oracle) {
  std::vector<uint64_t> keys = {0x0020000000000000, 0x002FFFFFFFFFFFFF, 0x0020000012345678,
                                0x0030000012345677, 0x4000000000000000, 0x1230000000000000};
  for (const auto& [k, v] : oracle) {
    keys.push_back(k);
    keys.push_back(k + 1);
    keys.push_back(k - 1);
    keys.push_back(k ^ (uint64_t{1} << 52));
    keys.push_back(k ^ (uint64_t{1} << 63));
  }
  return keys;
}

void expectAnswersMatch(const BigramModel& model, const std::map<uint64_t, int64_t>& oracle) {
  for (const uint64_t k : queryKeys(oracle)) {
    const auto history = static_cast<uint32_t>(k >> 32);
    const auto token = static_cast<uint32_t>(k);
    const auto it = oracle.find(k);
    const std::optional<int64_t> expected =
        it == oracle.end() ? std::nullopt : std::optional<int64_t>(it->second);
    ASSERT_EQ(model.lookup(history, token), expected) << std::hex << "key 0x" << k;
    ASSERT_EQ(model.bonus(history, token), expected.value_or(0)) << std::hex << "key 0x" << k;
  }
}

TEST(BigramModel, HashIsFnv1aOverUtf8Bytes) {
  EXPECT_EQ(BigramModel::hash(""), 0x811C9DC5u);
  EXPECT_EQ(BigramModel::sentenceStart, 0xDB0C1B01u);
  EXPECT_EQ(BigramModel::sentenceEnd, 0x210C8933u);
  EXPECT_EQ(BigramModel::sentenceStart, referenceFnv1a("^"));
  EXPECT_EQ(BigramModel::sentenceEnd, referenceFnv1a("$"));
  for (const std::string_view text : {"", "^", "$", "a", "中", "今天", "今天|天气", "\xC3\xA9"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(BigramModel::hash(text), referenceFnv1a(text));
  }
  EXPECT_EQ(BigramModel::key(0x12345678u, 0x9ABCDEF0u), 0x123456789ABCDEF0u);
}

TEST(BigramModel, IndexedAndWholeRangeSearchesGiveTheSameAnswers) {
  TempFolder folder;
  const auto entries = edgeEntries();
  const auto oracle = oracleOf(entries);
  const auto withIndex = folder.write("indexed.bin", encode(entries, true));
  const auto withoutIndex = folder.write("plain.bin", encode(entries, false));

  const auto indexed = BigramModel::open(withIndex);
  const auto indexIgnored = BigramModel::open(withIndex, false);
  const auto plain = BigramModel::open(withoutIndex);
  ASSERT_TRUE(indexed && indexIgnored && plain);
  EXPECT_TRUE(indexed->directory().has_value());
  EXPECT_FALSE(indexIgnored->useAcceleratedIndex());
  EXPECT_FALSE(plain->directory().has_value());
  EXPECT_EQ(indexed->count(), static_cast<int64_t>(oracle.size()));
  EXPECT_EQ(indexed->size(), 10 * indexed->count() + 16428);

  std::optional<int64_t> largestScore;
  std::optional<int64_t> largestBackoff;
  for (const auto& [key, value] : oracle) {
    auto& largest =
        static_cast<uint32_t>(key) == BigramModel::kBackoffToken ? largestBackoff : largestScore;
    if (!largest || value > *largest) largest = value;
  }
  ASSERT_TRUE(largestScore && largestBackoff);
  for (const auto* model : {indexed.get(), indexIgnored.get(), plain.get()}) {
    SCOPED_TRACE(model == indexed.get() ? "indexed" : model == plain.get() ? "plain" : "ignored");
    expectAnswersMatch(*model, oracle);
    EXPECT_EQ(model->largestValue(), largestScore);
    EXPECT_EQ(model->largestBackoff(), largestBackoff);
    EXPECT_EQ(model->lookup(0x7FFFFFFF, 0xFFFFFFFF), -32768);  // sign-extended from 0x8000
    EXPECT_EQ(model->lookup(0x80000000, 0), 32767);
    EXPECT_EQ(model->unigram(BigramModel::hash("中")), -4000);
    EXPECT_EQ(model->lookup(BigramModel::sentenceStart, BigramModel::hash("中")), -900);
    EXPECT_EQ(model->lookup(BigramModel::sentenceStart, BigramModel::kBackoffToken), -300);
  }

  // Entries come back in unsigned key order, so keys with the top bit set come last.
  std::vector<uint64_t> stored;
  for (int64_t i = 0; i < indexed->count(); ++i) stored.push_back(indexed->entryAt(i)->key);
  std::vector<uint64_t> expected;
  for (const auto& [k, v] : oracle) expected.push_back(k);
  EXPECT_EQ(stored, expected);
  EXPECT_FALSE(indexed->entryAt(-1).has_value());
  EXPECT_FALSE(indexed->entryAt(indexed->count()).has_value());
}

// A table large enough that the search index built at open splits the keys into thousands of
// runs: keys on both sides of run boundaries, crowded histories and scattered ones all answer as
// the whole-range search does.
TEST(BigramModel, ALargeTableAnswersEveryKeyAcrossTheRunsOfItsIndex) {
  std::vector<NgramEntry> entries;
  uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state;
  };
  for (uint64_t run = 0; run < 4096; run += 3) {
    entries.push_back(raw(run << 52, static_cast<int64_t>(run % 1000)));
    if (run > 0) entries.push_back(raw((run << 52) - 1, -static_cast<int64_t>(run % 1000)));
  }
  for (int i = 0; i < 20000; ++i) {
    const uint64_t k = next();
    entries.push_back(raw(k, static_cast<int64_t>(k % 60000) - 30000));
  }
  for (uint32_t t = 0; t < 3000; ++t)
    entries.push_back(raw(BigramModel::key(0xABCD0000u, t * 7), t));
  const auto oracle = oracleOf(entries);
  TempFolder folder;
  const auto path = folder.write("large.bin", encode(entries, true));
  const auto indexed = BigramModel::open(path);
  const auto wholeRange = BigramModel::open(path, false);
  ASSERT_TRUE(indexed && wholeRange);
  for (const auto* model : {indexed.get(), wholeRange.get()}) {
    SCOPED_TRACE(model == indexed.get() ? "indexed" : "whole range");
    expectAnswersMatch(*model, oracle);
  }
}

// The shape of the word and character pair tables: a few histories hold most entries (a common
// word has thousands of successors), so the runs of the index, which split only by history, are
// long, and searches narrow them by sampled keys first. Every stored key (the sampled ones among
// them) and its neighbours answer as the whole-range search does, as do histories between the
// crowded ones, scattered keys and the first and last possible keys.
TEST(BigramModel, TablesCrowdedIntoFewHistoriesAnswerEveryKey) {
  struct Case {
    const char* name;
    std::vector<uint32_t> crowded;  // histories with many successors
    uint32_t successors;            // of each
    uint32_t tokenStep;
  };
  const std::vector<Case> cases = {
      {"a few large histories", {0x10000000u, 0x10000001u, 0x7FFFFFFFu, 0xC0000000u}, 5000, 3},
      {"many mid-sized histories side by side", {}, 700, 0x10000},
      {"successors spread over the whole token range", {0x00000000u, 0xFFFFFFFFu}, 9000, 0x73F1D},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto histories = c.crowded;
    for (uint32_t h = 0; histories.empty() || (c.crowded.empty() && h < 24); ++h) {
      histories.push_back(0x40000000u + h * 0x1000u);
    }
    std::vector<NgramEntry> entries = {raw(0, 1), raw(0xFFFFFFFFFFFFFFFF, 2)};
    for (const uint32_t history : histories) {
      for (uint32_t t = 0; t < c.successors; ++t) {
        entries.push_back(
            raw(BigramModel::key(history, t * c.tokenStep + 1), static_cast<int64_t>(t % 900)));
      }
    }
    uint64_t state = 0x853C49E6748FEA9Bull;
    for (int i = 0; i < 300; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      entries.push_back(raw(state, -static_cast<int64_t>(state % 900)));
    }
    const auto oracle = oracleOf(entries);
    TempFolder folder;
    const auto path = folder.write("crowded.bin", encode(entries, true));
    const auto indexed = BigramModel::open(path);
    const auto wholeRange = BigramModel::open(path, false);
    const auto later = BigramModel::openUnindexed(path);
    ASSERT_TRUE(indexed && wholeRange && later);
    ASSERT_TRUE(later->buildIndex());
    for (const auto* model : {indexed.get(), wholeRange.get(), later.get()}) {
      expectAnswersMatch(*model, oracle);
    }
    EXPECT_EQ(later->largestValue(), wholeRange->largestValue());
  }
}

// A table opened without its search index answers as the indexed one from the start (narrowed by
// the file's bucket index, or over the whole range without one), bounds its scores by the format's
// ceiling until the index is built, and gets the indexed table's exact bounds after; a stopped
// build keeps nothing, and a build running while others search changes no answer.
TEST(BigramModel, AnUnindexedTableAnswersTheSameBeforeDuringAndAfterItsIndexIsBuilt) {
  std::vector<NgramEntry> entries;
  uint64_t state = 0x2545F4914F6CDD1Dull;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    entries.push_back(raw(state, static_cast<int64_t>(state % 50000) - 30000));
  }
  for (const auto& entry : edgeEntries()) entries.push_back(entry);
  const auto oracle = oracleOf(entries);
  TempFolder folder;
  for (const bool bucketIndex : {true, false}) {
    SCOPED_TRACE(bucketIndex ? "with the file's bucket index" : "without it");
    const auto path = folder.write("table.bin", encode(entries, bucketIndex));
    const auto indexed = BigramModel::open(path);
    const auto model = BigramModel::openUnindexed(path);
    ASSERT_TRUE(indexed && model);
    EXPECT_FALSE(model->indexed());
    expectAnswersMatch(*model, oracle);
    EXPECT_EQ(model->largestValue(), BigramModel::kLargestStored);
    EXPECT_EQ(model->largestBackoff(), BigramModel::kLargestStored);

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(model->buildIndex(stopped.get_token()));
    EXPECT_FALSE(model->indexed());

    std::jthread builder([&model] { EXPECT_TRUE(model->buildIndex()); });
    expectAnswersMatch(*model, oracle);
    builder.join();
    EXPECT_TRUE(model->indexed());
    EXPECT_TRUE(model->buildIndex());
    expectAnswersMatch(*model, oracle);
    EXPECT_EQ(model->largestValue(), indexed->largestValue());
    EXPECT_EQ(model->largestBackoff(), indexed->largestBackoff());
  }
}

TEST(BigramModel, KeepsItsMappingAfterTheFileIsRemoved) {
  TempFolder folder;
  const auto path = folder.write("bigram.bin", encode(edgeEntries()));
  const auto model = BigramModel::open(path);
  ASSERT_TRUE(model);
  std::filesystem::remove(path);
  EXPECT_EQ(model->unigram(BigramModel::hash("中")), -4000);
}

TEST(BigramModel, ReadsATableInsideAPackRegionAtAnOddOffset) {
  TempFolder folder;
  const std::string table = encode(edgeEntries());
  const auto pack = folder.write("resources.pack", "xyz" + table + "tail");
  ResourceFile::regions()["charquad.bin"] = {pack.string(), 3, static_cast<int64_t>(table.size())};
  const auto model = BigramModel::open(folder.path() / "charquad.bin");
  ResourceFile::regions().erase("charquad.bin");
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->directory().has_value());
  expectAnswersMatch(*model, oracleOf(edgeEntries()));
}

TEST(BigramModel, CharLogProbBacksOffToTheUnigram) {
  const uint32_t a = BigramModel::hash("天");
  const uint32_t b = BigramModel::hash("气");
  const uint32_t noUnigram = BigramModel::hash("氕");
  const uint32_t unknown = BigramModel::hash("氘");
  const uint32_t withBackoff = BigramModel::hash("今");
  const uint32_t withoutBackoff = BigramModel::hash("明");
  const std::vector<NgramEntry> entries = {
      {.kind = NgramEntryKind::unigram, .token = "天", .value = -2000},
      {.kind = NgramEntryKind::unigram, .token = "气", .value = -3000},
      {.kind = NgramEntryKind::pair, .history = "天", .token = "气", .value = -500},
      {.kind = NgramEntryKind::pair, .history = "天", .token = "氕", .value = -800},
      {.kind = NgramEntryKind::backoff, .history = "今", .value = -700},
      {.kind = NgramEntryKind::backoff, .history = "天", .value = -100},
  };
  struct Case {
    const char* name;
    std::optional<uint32_t> previous;
    uint32_t current;
    int64_t expected;
  };
  const Case cases[] = {
      {"no history, known token", std::nullopt, b, -3000},
      {"no history, unknown token", std::nullopt, unknown, -16000},
      {"stored pair", a, b, -500},
      {"stored pair without a unigram", a, noUnigram, -800},
      {"no pair, back-off", withBackoff, b, -3000 - 700},
      {"no pair, back-off, unknown token", withBackoff, unknown, -16000 - 700},
      {"no pair, no back-off", withoutBackoff, b, -3000},
      {"no pair, no back-off, unknown token", withoutBackoff, unknown, -16000},
  };
  TempFolder folder;
  for (const bool bucketIndex : {true, false}) {
    const auto model = BigramModel::open(
        folder.write(bucketIndex ? "indexed.bin" : "plain.bin", encode(entries, bucketIndex)));
    ASSERT_TRUE(model);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (bucketIndex ? " (indexed)" : " (plain)"));
      EXPECT_EQ(model->charLogProb(c.previous, c.current), c.expected);
    }
    EXPECT_EQ(model->bonus(a, b), -500);
    EXPECT_EQ(model->bonus(withBackoff, b), 0);  // a bonus never backs off
    EXPECT_EQ(model->unigram(noUnigram), std::nullopt);
  }
}

TEST(BigramModel, EmptyTableAnswersAbsent) {
  TempFolder folder;
  const auto model = BigramModel::open(folder.write("empty.bin", encode({}, true)));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->count(), 0);
  for (const bool accelerated : {true, false}) {
    const auto m = accelerated ? model : BigramModel::open(folder.path() / "empty.bin", false);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->lookup(0, 0), std::nullopt);
    EXPECT_EQ(m->unigram(0xFFFFFFFF), std::nullopt);
    EXPECT_EQ(m->bonus(1, 2), 0);
    EXPECT_EQ(m->charLogProb(std::nullopt, 5), -16000);
    EXPECT_EQ(m->charLogProb(3, 5), -16000);
    EXPECT_EQ(m->largestValue(), std::nullopt);
    EXPECT_EQ(m->largestBackoff(), std::nullopt);
  }
}

TEST(BigramModel, RejectsDamagedFiles) {
  const auto entries = edgeEntries();
  const std::string indexed = encode(entries, true);
  const std::string plain = encode(entries, false);
  const auto oracle = oracleOf(entries);
  const auto n = static_cast<uint32_t>(oracle.size());
  const size_t starts = 10 * size_t{n} + 8 + 16;
  // The position of the first key of bucket 0x123, which holds sixty keys.
  size_t crowded = 0;
  while (std::next(oracle.begin(), static_cast<ptrdiff_t>(crowded))->first >> 52 != 0x123) {
    ++crowded;
  }
  const auto swapKeys = [](size_t i, size_t j) {
    return [i, j](std::string& b) {
      for (size_t k = 0; k < 8; ++k) std::swap(b[8 + 8 * i + k], b[8 + 8 * j + k]);
    };
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"empty file", "", nullptr},
      {"magic only", "TKB1", nullptr},
      {"exactly 8 bytes", std::string("TKB1\0\0\0\0", 8), nullptr},
      {"other magic", plain, [](std::string& b) { b[3] = '2'; }},
      {"lower-case magic", plain, [](std::string& b) { b[0] = 't'; }},
      {"last value byte cut", plain, [](std::string& b) { b.pop_back(); }},
      {"cut inside the keys", plain, [](std::string& b) { b.resize(8 + 8 * 3 + 5); }},
      {"header only, count 1", std::string("TKB1\1\0\0\0\0", 9), nullptr},
      {"count 2^32 - 1", plain, [](std::string& b) { putU32(b, 4, 0xFFFFFFFF); }},
      {"count one past the end", plain, [n](std::string& b) { putU32(b, 4, n + 1); }},
      {"indexed, count past the end", indexed, [n](std::string& b) { putU32(b, 4, n + 1700); }},
      {"bucket start past N", indexed, [&](std::string& b) { putU32(b, starts + 4 * 100, n + 1); }},
      {"bucket starts run backwards", indexed,
       [&](std::string& b) { putU32(b, starts + 4 * 0x123, 0); }},
      {"first bucket start not 0", indexed, [&](std::string& b) { putU32(b, starts, 1); }},
      {"last bucket start not N", indexed,
       [&](std::string& b) { putU32(b, starts + 4 * 4096, n - 1); }},
      // The count no longer fits the index the file ends in: read whole-range, every value
      // would sit beside another key.
      {"indexed, count one less", indexed, [n](std::string& b) { putU32(b, 4, n - 1); }},
      {"indexed, count one more", indexed, [n](std::string& b) { putU32(b, 4, n + 1); }},
      {"indexed, count zeroed", indexed, [](std::string& b) { putU32(b, 4, 0); }},
      // A count too small for the file: every value would be read beside another key.
      {"count one less", plain, [n](std::string& b) { putU32(b, 4, n - 1); }},
      {"one byte more", plain, [](std::string& b) { b.push_back('\0'); }},
      {"indexed, one byte more", indexed, [](std::string& b) { b.push_back('\0'); }},
      // Keys out of order, which a binary search would miss.
      {"two keys swapped", plain, swapKeys(0, 1)},
      {"indexed, two keys swapped inside a bucket", indexed, swapKeys(crowded + 3, crowded + 4)},
      {"indexed, keys swapped across buckets", indexed, swapKeys(0, n - 1)},
  };
  TempFolder folder;
  EXPECT_EQ(BigramModel::open(folder.path() / "missing.bin"), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.bytes;
    if (c.damage) c.damage(bytes);
    platform::LogCapture capture;
    EXPECT_EQ(BigramModel::open(folder.write("damaged.bin", bytes)), nullptr);
    // One line naming the file and why.
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find((folder.path() / "damaged.bin").string()), std::string::npos);
    EXPECT_GT(messages[0].size(), messages[0].find(".bin: ") + 6) << messages[0];
  }
}

TEST(BigramModel, IgnoresAnIndexWhoseHeaderOrFooterDisagrees) {
  const auto entries = edgeEntries();
  const auto oracle = oracleOf(entries);
  const std::string indexed = encode(entries, true);
  const size_t indexOffset = 10 * oracle.size() + 8;
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"footer magic", [](std::string& b) { b[b.size() - 16] = 'X'; }},
      {"footer offset", [&](std::string& b) { putU64(b, b.size() - 8, indexOffset + 1); }},
      {"index magic", [&](std::string& b) { b[indexOffset + 7] = '2'; }},
      {"index count", [&](std::string& b) { putU32(b, indexOffset + 8, oracle.size() - 1); }},
      {"bucket bits", [&](std::string& b) { putU32(b, indexOffset + 12, 16); }},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = indexed;
    c.damage(bytes);
    const auto model = BigramModel::open(folder.write("bigram.bin", bytes));
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->directory().has_value());
    expectAnswersMatch(*model, oracle);
  }
}

// Opening without the pass over the keys cannot see keys out of order inside a bucket; the pass
// finds them later, says so once, and from then on the table answers nothing rather than
// answering wrongly.
TEST(BigramModel, KeysOutOfOrderFoundAfterOpeningLeaveTheTableAnsweringNothing) {
  const auto entries = edgeEntries();
  const auto oracle = oracleOf(entries);
  std::string bytes = encode(entries, true);
  size_t crowded = 0;
  while (std::next(oracle.begin(), static_cast<ptrdiff_t>(crowded))->first >> 52 != 0x123) {
    ++crowded;
  }
  for (size_t k = 0; k < 8; ++k)
    std::swap(bytes[8 + 8 * (crowded + 3) + k], bytes[8 + 8 * (crowded + 4) + k]);
  TempFolder folder;
  const auto path = folder.write("bigram.bin", bytes);
  platform::LogCapture capture;
  const auto model = BigramModel::openUnindexed(path);
  ASSERT_TRUE(model);
  EXPECT_TRUE(capture.messages().empty());
  EXPECT_FALSE(model->keysOutOfOrder());
  ASSERT_TRUE(model->buildIndex());
  EXPECT_TRUE(model->keysOutOfOrder());
  const auto messages = capture.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(path.string()), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("out of order"), std::string::npos) << messages[0];
  for (const auto& [key, value] : oracle) {
    ASSERT_EQ(model->lookup(static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key)),
              std::nullopt);
  }
  EXPECT_EQ(model->largestValue(), std::nullopt);
  // A sound table's pass finds nothing to say.
  const auto sound = BigramModel::openUnindexed(folder.write("sound.bin", encode(entries, true)));
  ASSERT_TRUE(sound && sound->buildIndex());
  EXPECT_FALSE(sound->keysOutOfOrder());
  EXPECT_EQ(capture.messages().size(), 1u);
}

}  // namespace
}  // namespace torvik
