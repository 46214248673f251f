#include "IMECore/WordAudio/WordAudioPack.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "IMECore/Lexicon/ResourceFile.h"
#include "Foundation/Logger.h"
#include "TestSupport/RefusalLog.h"
#include "TestSupport/TempFolder.h"
#include "tools/wordaudio/WordAudioWriter.h"

namespace torvik {
namespace {

using test::TempFolder;
namespace writer = tools::WordAudioWriter;

std::string packBytes(const std::vector<writer::Clip>& clips) {
  auto bytes = writer::build(clips);
  EXPECT_TRUE(bytes) << bytes.error();
  return bytes.value_or("");
}

std::shared_ptr<const WordAudioPack> openBytes(const TempFolder& dir, const std::string& bytes) {
  return WordAudioPack::open(dir.write("word_audio.pack", bytes));
}

void putU32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Offset of field `field` (0 key offset, 1 clip offset, 2 clip length) of index entry `entry`.
size_t fieldAt(size_t entry, size_t field) { return 16 + 12 * entry + 4 * field; }

TEST(WordAudioPack, NormalizesKeysByTrimmingThenLowerCasing) {
  const std::string a64(64, 'a');
  // U+0130 lower-cases to "i" and a combining dot: 2 bytes become 3.
  std::string dottedCapitalI;
  for (int i = 0; i < 32; ++i) dottedCapitalI += "\u0130";
  struct Case {
    std::string word;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"Hello", "hello"},
      {"  Hello ", "hello"},
      {"Hello\n", "hello"},
      {"\tHELLO\r\n", "hello"},
      {"\u3000Hello\u2028", "hello"},
      {"New York", "new york"},
      {"ÄRGER", "ärger"},
      {"", std::nullopt},
      {" \n\t ", std::nullopt},
      {a64, a64},
      {"  " + a64 + "\n", a64},
      {a64 + "a", std::nullopt},
      {"Ä" + std::string(62, 'a'), "ä" + std::string(62, 'a')},
      {"Ä" + std::string(63, 'a'), std::nullopt},
      {dottedCapitalI, std::nullopt},
      {"ab\xC3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.word));
    EXPECT_EQ(WordAudioPack::normalizedKey(c.word), c.key);
  }
}

TEST(WordAudioPack, FindsEveryStoredKeyAndNothingElse) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    std::vector<std::string> absent;
  };
  std::vector<std::string> many;
  for (int i = 0; i < 53; ++i) many.push_back("w" + std::to_string(i * 3));
  const Case cases[] = {
      {"prefixes", {"b", "ab", "a"}, {"abc", "", "aa", "c", "0", "\xC3"}},
      {"one word", {"hello"}, {"hell", "hello!", "a", "z"}},
      {"many words", many, {"w1", "w", "w00", "x", "v"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    std::vector<writer::Clip> clips;
    for (const std::string& w : c.words) clips.push_back({w, "clip of " + w});
    const auto pack = openBytes(dir, packBytes(clips));
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->wordCount(), static_cast<int64_t>(c.words.size()));
    for (const std::string& w : c.words) EXPECT_EQ(pack->audio(w), "clip of " + w) << w;
    for (const std::string& w : c.absent) EXPECT_EQ(pack->audio(w), std::nullopt) << w;
  }
}

TEST(WordAudioPack, LooksWordsUpByTheirKeys) {
  const std::string a64(64, 'a');
  TempFolder dir;
  const auto pack =
      openBytes(dir, packBytes({{"hello", "H"}, {a64, "A"}, {"silent", ""}, {"Ärger", "Ä"}}));
  ASSERT_TRUE(pack);
  struct Case {
    std::string word;
    std::optional<std::string> clip;
  };
  const Case cases[] = {
      {"hello", "H"}, {"  Hello ", "H"},        {"Hello\n", "H"},          {"HELLO", "H"},
      {a64, "A"},     {"  " + a64 + "\n", "A"}, {a64 + "a", std::nullopt}, {"silent", std::nullopt},
      {"ärger", "Ä"}, {"ÄRGER", "Ä"},           {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.word));
    EXPECT_EQ(pack->audio(c.word), c.clip);
  }
}

TEST(WordAudioPack, RefusesDamagedFiles) {
  const std::string good = packBytes({{"a", "1"}, {"ab", "22"}, {"b", "333"}});
  // Header 16, index 4 x 12, keys "a" "ab" "b": the key area starts at 64, the clips at 68.
  ASSERT_EQ(good.size(), 74u);
  struct Case {
    std::string name;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"27 bytes", good.substr(0, 27)},
      {"empty", ""},
      {"shorter than its key area", good.substr(0, 67)},
  };
  const auto altered = [&](std::string name, size_t at, uint32_t value) {
    std::string bytes = good;
    putU32(bytes, at, value);
    cases.push_back({std::move(name), std::move(bytes)});
  };
  altered("wrong magic", 0, 0x55414658);  // "XFAU"
  altered("version 2", 4, 2);
  altered("version 0", 4, 0);
  altered("no words", 8, 0);
  altered("more words than the file holds", 8, 5);
  altered("word count near 2^32", 8, 0xFFFFFFFF);
  altered("key area past the file", 12, 0xFFFFFFF0);
  altered("key offsets decreasing", fieldAt(2, 0), 0);
  altered("a key offset past the key area", fieldAt(2, 0), 5);
  altered("closing offset past the key area", fieldAt(3, 0), 5);
  altered("huge key offset", fieldAt(1, 0), 0xFFFFFFFF);
  // Sizes that still fit the file but move every clip, or every key, by a few bytes.
  altered("key area one byte longer", 12, 5);
  altered("word count one less", 8, 2);
  std::string swapped = good;
  swapped[64] = 'b';  // keys "b" "ab" "b": out of order
  cases.push_back({"keys out of order", swapped});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    EXPECT_FALSE(openBytes(dir, c.bytes));
  }
  TempFolder dir;
  {
    platform::LogCapture capture;
    EXPECT_TRUE(openBytes(dir, good));
    test::expectRefusal(capture.messages(), dir / "word_audio.pack", "");
  }
  EXPECT_FALSE(WordAudioPack::open(dir / "missing.pack"));
  EXPECT_FALSE(WordAudioPack::open(dir.path()));
}

TEST(WordAudioPack, GivesNoClipThatRunsPastTheFile) {
  const std::string good = packBytes({{"a", "1"}, {"ab", "22"}, {"b", "333"}});
  TempFolder dir;

  // Cut inside the last clip: the header and keys are whole, so the pack opens, and says so once.
  std::optional<platform::LogCapture> capture(std::in_place);
  const auto cut = openBytes(dir, good.substr(0, good.size() - 1));
  test::expectRefusal(capture->messages(), dir / "word_audio.pack",
                      "1 of 3 clips run past the end of the file");
  capture.reset();
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->audio("a"), "1");
  EXPECT_EQ(cut->audio("ab"), "22");
  EXPECT_EQ(cut->audio("b"), std::nullopt);

  std::string farClip = good;
  putU32(farClip, fieldAt(0, 1), 0xFFFFFFFF);
  putU32(farClip, fieldAt(1, 2), 0xFFFFFFFF);
  capture.emplace();
  const auto far = openBytes(dir, farClip);
  test::expectRefusal(capture->messages(), dir / "word_audio.pack",
                      "2 of 3 clips run past the end of the file");
  capture.reset();
  ASSERT_TRUE(far);
  EXPECT_EQ(far->audio("a"), std::nullopt);
  EXPECT_EQ(far->audio("ab"), std::nullopt);
  EXPECT_EQ(far->audio("b"), "333");
}

// Truncated and altered copies of a good pack, opened and searched under the sanitizers: whatever
// the bytes, nothing outside the file is read.
TEST(WordAudioPack, NeverReadsOutsideDamagedFiles) {
  const std::vector<std::string> words = {"a", "ab", "b", "hello", "zebra"};
  std::vector<writer::Clip> clips;
  for (const std::string& w : words) clips.push_back({w, w + w});
  const std::string good = packBytes(clips);
  std::vector<std::string> variants;
  for (size_t n = 0; n < good.size(); ++n) variants.push_back(good.substr(0, n));
  for (size_t i = 0; i < good.size(); ++i) {
    for (char b : {'\x00', '\x80', '\xFF'}) {
      std::string bytes = good;
      bytes[i] = b;
      variants.push_back(std::move(bytes));
    }
  }
  TempFolder dir;
  int opened = 0;
  for (const std::string& bytes : variants) {
    const auto pack = openBytes(dir, bytes);
    if (!pack) continue;
    ++opened;
    for (const std::string& w : words) (void)pack->audio(w);
    for (int64_t i = -1; i <= pack->wordCount(); ++i) {
      (void)pack->keyAt(i);
      (void)pack->clipAt(i);
    }
  }
  EXPECT_GT(opened, 0);
}

TEST(WordAudioWriter, RefusesWordsWithoutAUniqueKey) {
  struct Case {
    std::string name;
    std::vector<writer::Clip> clips;
  };
  const Case cases[] = {
      {"no words", {}},
      {"empty word", {{"", "x"}}},
      {"only white space", {{" \n", "x"}}},
      {"65 bytes", {{std::string(65, 'a'), "x"}}},
      {"not UTF-8", {{"a\xC3", "x"}}},
      {"a TAB inside", {{"a\tb", "x"}}},
      {"a line break inside", {{"a\nb", "x"}}},
      {"the same key twice", {{"Hello", "x"}, {"hello ", "y"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(writer::build(c.clips));
  }
}

TEST(WordAudioWriter, ParsesTheIndexText) {
  const auto lines = writer::parseIndex(
      "# word\tclip\n\nHello\tclips/hello.caf\r\nquiet\t\n#\tcomment\nworld\t/abs/w.caf");
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_EQ(*lines, (std::vector<writer::IndexLine>{
                        {"Hello", "clips/hello.caf"}, {"quiet", ""}, {"world", "/abs/w.caf"}}));

  const auto bad = writer::parseIndex("a\tx\nb\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "line 2: expected a word and a clip path separated by one TAB");
  EXPECT_FALSE(writer::parseIndex("a\tx\ty\n"));
}

TEST(WordAudioWriter, DumpBuildsBackTheSameBytes) {
  TempFolder dir;
  const std::vector<writer::Clip> clips = {
      {"Zebra", std::string("\x00\x01\xFFz", 4)}, {"quiet", ""}, {"apple", "AAAA"}};
  const auto path = dir / writer::kFileName;
  ASSERT_TRUE(writer::writeFile(path, clips));
  const auto original = ResourceFile::data(path);
  ASSERT_TRUE(original);
  const auto pack = WordAudioPack::open(path);
  ASSERT_TRUE(pack);

  EXPECT_EQ(writer::dumpText(*pack),
            "# 3 words, 2 with audio\n# word\tclip file\n"
            "apple\tclips/000000.caf\nquiet\t\nzebra\tclips/000002.caf\n");

  const auto out = dir / "dump";
  ASSERT_TRUE(writer::dumpToFolder(*pack, out));
  const auto index = ResourceFile::data(out / "index.tsv");
  ASSERT_TRUE(index);
  const auto lines = writer::parseIndex(*index);
  ASSERT_TRUE(lines);
  const auto loaded = writer::loadClips(*lines, out);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(writer::build(*loaded), *original);

  const auto missing = writer::loadClips({{"a", "nowhere.caf"}}, out);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (out / "nowhere.caf").string() + ": cannot read");
}

}  // namespace
}  // namespace torvik
