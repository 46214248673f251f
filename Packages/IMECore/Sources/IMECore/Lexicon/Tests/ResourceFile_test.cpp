#include "IMECore/Lexicon/ResourceFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using test::TempFolder;

TEST(ResourceFile, ReadsWholeFiles) {
  TempFolder dir;
  const auto text = dir.write("text.txt", "中文\n");
  const auto invalid = dir.write("invalid.txt", "ab\xC3");
  const auto empty = dir.write("empty.txt", "");
  const auto missing = dir.path() / "missing.txt";

  const auto mapping = ResourceFile::map(text);
  ASSERT_TRUE(mapping);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapping->base), mapping->count), "中文\n");
  EXPECT_EQ(ResourceFile::data(text), "中文\n");
  EXPECT_EQ(ResourceFile::string(text), "中文\n");

  EXPECT_EQ(ResourceFile::string(invalid), std::nullopt);
  EXPECT_EQ(ResourceFile::data(invalid), "ab\xC3");

  EXPECT_FALSE(ResourceFile::map(empty));
  EXPECT_EQ(ResourceFile::data(empty), "");
  EXPECT_EQ(ResourceFile::string(empty), "");

  EXPECT_FALSE(ResourceFile::map(missing));
  EXPECT_EQ(ResourceFile::data(missing), std::nullopt);
  EXPECT_EQ(ResourceFile::string(missing), std::nullopt);
  EXPECT_FALSE(ResourceFile::map(dir.path()));
}

TEST(ResourceFile, RefusesAFifoWithoutBlocking) {
  TempFolder dir;
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ResourceFile::map(fifo));
  EXPECT_EQ(ResourceFile::string(fifo), std::nullopt);
}

TEST(ResourceFile, RegionsReadPartOfALargerFile) {
  TempFolder dir;
  std::string big(10000, 'x');
  // "ab", a lone lead byte, "cd".
  const std::string odd = "ab\xC3\x63\x64";
  big.replace(5000, odd.size(), odd);
  const auto pack = dir.write("pack.bin", big);
  struct Case {
    std::string name;
    int64_t offset;
    int64_t length;
    std::optional<std::string> data;
  };
  const Case cases[] = {
      {"inside", 5000, 6, odd + "x"},
      {"whole file", 0, 10000, big},
      {"up to the end", 9998, 2, "xx"},
      {"past the end", 9998, 3, std::nullopt},
      {"starting past the end", 10001, 1, std::nullopt},
      {"empty", 10, 0, std::nullopt},
      {"negative offset", -1, 5, std::nullopt},
      {"huge length", 1, INT64_MAX, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResourceFile::regions()["named.bin"] = {pack.string(), c.offset, c.length};
    EXPECT_EQ(ResourceFile::data(dir.path() / "named.bin"), c.data);
    EXPECT_EQ(ResourceFile::map("/elsewhere/named.bin") != nullptr, c.data.has_value());
  }
  // A region's text is decoded leniently.
  ResourceFile::regions()["named.bin"] = {pack.string(), 5000, 5};
  EXPECT_EQ(ResourceFile::string("named.bin"),
            "ab\xEF\xBF\xBD"
            "cd");
  ResourceFile::regions().clear();
  EXPECT_FALSE(ResourceFile::map(dir.path() / "named.bin"));
}

}  // namespace
}  // namespace torvik
