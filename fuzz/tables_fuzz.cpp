// The text tables: the first byte of the input picks the table, the rest is its file (or, for the
// tables read from several files, those files as the parts of the input): emoji, follow words,
// glosses, names, the built-in cloud floor, the English word list with its rank and dictionary
// files, and the WeType orders (26-key, and nine-key with its two binary files); and the indexes
// of the names and floor tables, read beside a fixed table text.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/Auxiliary/EmojiLexicon.h"
#include "IMECore/Auxiliary/FollowTable.h"
#include "IMECore/Auxiliary/GlossTable.h"
#include "IMECore/Auxiliary/NameTable.h"
#include "IMECore/Cloud/BuiltinCloudFloor.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/Lexicon/TableIndex.h"
#include "IMECore/WeType/WeTypeOrder.h"
#include "IMECore/WeType/WeTypeT9Order.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace torvik;

enum Table : uint8_t {
  emoji,
  follow,
  gloss,
  names,
  floor,
  english,
  wetype,
  wetypeT9,
  namesIndex,
  floorIndex,
  kTables
};

// The texts the indexes are read beside.
constexpr std::string_view kNamesText = "张伟\tzhang wei\t950\n李四\tli si\t80\n";
constexpr std::string_view kFloorText = "银行\tyinhang\t-9000\tboost\n你好\tnihao\t-5000\n";

// Writes `text` as `name` and `index` beside it, the index's header made to name that text and
// to carry the digest of the index's own bytes after it: an index of any other text, or whose
// bytes differ from their digest, is refused at its header, which would leave its sections unread.
std::filesystem::path putIndexed(std::string_view name, std::string_view text,
                                 std::string_view index) {
  constexpr size_t kHeaderSize = 48;
  std::string labelled(index);
  const auto put = [&labelled](size_t at, uint64_t value) {
    for (size_t i = 0; i < 8; ++i) labelled[at + i] = static_cast<char>(value >> (8 * i));
  };
  if (labelled.size() >= 32) {
    put(16, text.size());
    put(24, TableIndex::digest(text));
  }
  if (labelled.size() >= kHeaderSize) {
    put(kHeaderSize - 8, TableIndex::digest(std::string_view(labelled).substr(kHeaderSize)));
  }
  const auto& scratch = fuzz::Scratch::shared();
  const auto path = scratch.write(name, text);
  scratch.write(TableIndex::pathFor(name).string(), labelled);
  return path;
}

void emojiTable(std::string_view bytes) {
  const auto table = EmojiLexicon::fromText(bytes);
  for (const char* word : {"笑", "开心", "a", ""}) (void)table.emojis(word);
}

void followTable(std::string_view bytes) {
  const auto table = FollowTable::open(fuzz::Scratch::shared().write("follow.tsv", bytes));
  if (!table) return;
  for (const char* word : {"你", "你好", "", "\xff"}) (void)table->followers(word);
}

void glossTable(std::string_view bytes) {
  const auto table = GlossTable::open(fuzz::Scratch::shared().write("gloss.tsv", bytes));
  if (!table) return;
  for (const char* word : {"好", "你好", ""}) {
    (void)table->gloss(word);
    (void)table->gloss(word, "hao");
  }
}

void nameTable(std::string_view bytes) {
  const NameTable table(bytes);
  for (const char* code : {"zhangsan", "ls", ""}) (void)table.names(code);
}

void floorTable(std::string_view bytes) {
  const BuiltinCloudFloor table(bytes);
  (void)table.wordCount();
  (void)table.readingCount();
  for (const char* word : {"词", "", "\t"}) {
    (void)table.wordWeight(word);
    (void)table.entry(word, "ci");
  }
}

void namesIndexed(std::string_view bytes) {
  const auto table = NameTable::open(putIndexed("names.tsv", kNamesText, bytes));
  if (!table) return;
  for (const char* code : {"zhangwei", "lisi", ""}) (void)table->names(code);
}

void floorIndexed(std::string_view bytes) {
  const auto table = BuiltinCloudFloor::open(putIndexed("floor.tsv", kFloorText, bytes));
  if (!table) return;
  for (const char* word : {"银行", "你好", ""}) {
    (void)table->wordWeight(word);
    (void)table->entry(word, "yinhang");
  }
}

void englishTables(std::string_view bytes) {
  const auto files = fuzz::parts(bytes, 3);
  const auto& scratch = fuzz::Scratch::shared();
  const auto url = scratch.write("english.txt", files[0]);
  scratch.write("english_rank.txt", files[1]);
  scratch.write("en_dict.tsv", files[2]);
  const EnglishLexicon lexicon(url, [](const EnglishLexicon::Job& job) { job(); });
  lexicon.waitUntilLoaded();
  (void)lexicon.meaning("hello");
  (void)lexicon.t9Matches("43556", 5);
  (void)lexicon.isCommon("the");
  (void)lexicon.completions("he", 5);
  (void)lexicon.rankedCompletions("he", 5);
  (void)lexicon.phraseSplit("helloworld");
}

void weTypeOrder(std::string_view bytes) {
  const auto table = WeTypeOrder::open(fuzz::Scratch::shared().write("wetype_order.tsv", bytes));
  if (!table) return;
  for (const char* key : {"ni", "nihao", "a", ""}) (void)table->order(key);
}

void weTypeT9Order(std::string_view bytes) {
  const auto files = fuzz::parts(bytes, 3);
  const auto& scratch = fuzz::Scratch::shared();
  scratch.write("wetype_t9_order.tsv", files[0]);
  scratch.write("wetype_t9_readings.bin", files[1]);
  scratch.write("wetype_t9_pinyin.bin", files[2]);
  const auto table = WeTypeT9Order::open(scratch.folder());
  if (!table) return;
  for (const char* digits : {"64", "64426", "2", "9999999"}) (void)table->entry(digits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogs quiet;
  if (size == 0) return 0;
  const std::string_view bytes = fuzz::bytesOf(data + 1, size - 1);
  switch (static_cast<Table>(data[0] % kTables)) {
    case emoji:
      emojiTable(bytes);
      break;
    case follow:
      followTable(bytes);
      break;
    case gloss:
      glossTable(bytes);
      break;
    case names:
      nameTable(bytes);
      break;
    case floor:
      floorTable(bytes);
      break;
    case english:
      englishTables(bytes);
      break;
    case wetype:
      weTypeOrder(bytes);
      break;
    case wetypeT9:
      weTypeT9Order(bytes);
      break;
    case namesIndex:
      namesIndexed(bytes);
      break;
    case floorIndex:
      floorIndexed(bytes);
      break;
    case kTables:
      break;
  }
  return 0;
}
