// Writes the seed corpora of the fuzz targets into the folder given as the argument, one folder
// per target, each file made by the project's own writer of that format (tools/) or encoder.
//
//   torvik-fuzz-seeds <folder>

#include <dbus/dbus.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Foundation/SettingsStore.h"
#include "IMECore/Analytics/AnalyticsService.h"
#include "IMECore/Auxiliary/NameTable.h"
#include "IMECore/Candidates/Candidate.h"
#include "IMECore/Cloud/BuiltinCloudFloor.h"
#include "IMECore/CloudClip/ZefraCloud.h"
#include "IMECore/InputSession/PendingJournal.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/UserLexicon/ImportedWord.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "IMECore/WeType/WeTypeT9Order.h"
#include "MacApp/Import/Tests/PinyinStoreFixture.h"
#include "MacIME/MacServices/CustomPhrases.h"
#include "MacShared/Updater/Tests/TestArchive.h"
#include "fuzz/FuzzSupport.h"
#include "tools/bigram/NgramTableWriter.h"
#include "tools/lexicon/LexiconWriter.h"
#include "tools/nlm/NeuralLMWriter.h"
#include "tools/tables/TableWriter.h"
#include "tools/wetype/WeTypeWriter.h"
#include "tools/wordaudio/WordAudioWriter.h"
#include "tools/wubi/WubiWriter.h"

namespace {

using namespace torvik;
using Seeds = std::map<std::string, std::string>;  // file name to bytes

template <typename T, typename E>
T orExit(std::expected<T, E> value, const char* what) {
  if (!value) {
    std::cerr << "cannot make the " << what << " seed: " << value.error() << "\n";
    std::exit(1);
  }
  return std::move(*value);
}

std::string joined(const std::vector<std::string>& files) {
  std::string out;
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) out += fuzz::kPartSeparator;
    out += files[i];
  }
  return out;
}

Seeds lexicon() {
  const std::vector<LexEntry> entries = {
      {"你", {"ni"}, 900}, {"你好", {"ni", "hao"}, 800}, {"中国", {"zhong", "guo"}, 700},
      {"安", {"an"}, 50},  {"昂", {"ang"}, 40},          {"安徽", {"an", "hui"}, 30},
      {"密", {"mi"}, -5},  {"张三", {"zhang", "san"}, 1}};
  return {
      {"with-t9", orExit(tools::LexiconWriter::build(entries), "lexicon")},
      {"without-t9", orExit(tools::LexiconWriter::build(entries, {.t9Index = false}), "lexicon")}};
}

Seeds ngram() {
  using tools::NgramEntry;
  using tools::NgramEntryKind;
  std::vector<NgramEntry> entries;
  for (uint64_t key : {0x0ULL, 0x000FFFFFFFFFFFFFULL, 0x0010000000000000ULL, 0x7FFFFFFFFFFFFFFFULL,
                       0x8000000000000000ULL, 0xFFF0000000000000ULL, 0xFFFFFFFFFFFFFFFFULL}) {
    entries.push_back({.kind = NgramEntryKind::rawKey, .rawKey = key, .value = -1234});
  }
  return {
      {"indexed", orExit(tools::encodeNgramTable(entries, {.bucketIndex = true}), "n-gram").bytes},
      {"plain", orExit(tools::encodeNgramTable(entries, {.bucketIndex = false}), "n-gram").bytes}};
}

Seeds nlm() {
  Seeds seeds;
  for (const auto format : {tools::NeuralLMFormat::nlm1, tools::NeuralLMFormat::nlm2}) {
    tools::RandomNeuralLMOptions options;
    options.format = format;
    options.vocabularySize = 8;
    options.embeddingWidth = 4;
    options.hiddenWidth = 4;
    const auto model = orExit(tools::randomNeuralLM(options), "neural model");
    seeds["format-" + std::to_string(static_cast<int>(format))] =
        orExit(tools::encodeNeuralLM(model), "neural model");
  }
  return seeds;
}

Seeds wubi() {
  return {{"table", orExit(tools::WubiWriter::build({{"a", "工", 9},
                                                     {"aaaa", "工", 3},
                                                     {"khk", "中", 8},
                                                     {"khlg", "中国", 7},
                                                     {"wq", "你", 2}}),
                           "Wubi")}};
}

Seeds wordAudio() {
  return {{"pack", orExit(tools::WordAudioWriter::build({{"apple", "RIFF-apple"},
                                                         {"hello", "RIFF-hello-clip"},
                                                         {"silent", ""},
                                                         {"zebra", "RIFF-z"}}),
                          "word audio")}};
}

// A 16 kHz mono 16-bit WAV file of `frames` frames of a ramp, written field by field.
std::string wavFile(uint32_t frames) {
  const auto u32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  const auto u16 = [](uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
  std::string samples;
  for (uint32_t i = 0; i < frames; ++i) samples += u16(static_cast<uint16_t>(i * 97));
  return "RIFF" + u32(36 + static_cast<uint32_t>(samples.size())) + "WAVEfmt " + u32(16) + u16(1) +
         u16(1) + u32(16000) + u32(32000) + u16(2) + u16(16) + "data" +
         u32(static_cast<uint32_t>(samples.size())) + samples;
}

Seeds speechAudio() {
  const std::string wav = wavFile(300);
  return {{"wav", wav},
          {"truncated", wav.substr(0, 300)},
          {"mpeg", std::string("\xFF\xFB\x90\x64") + std::string(600, '\0')},
          {"index", "apple\tEn-us-apple.ogg\n\npear\tA\tB.wav\nno tab\napple\tLater.ogg"}};
}

Seeds cloudPack() {
  const std::vector<std::string> words = {"W\t中国\tzhong guo\t-8000\tChina", "R\t行\thang\t-6000",
                                          "W\t张三\tzhang san\t-9000\t", "B\t坏词"};
  const std::vector<std::string> phrases = {"你好\t\thello", "张三\t\ta name"};
  return {{"pack", joined({tools::cloudPackText(3, words),
                           orExit(tools::sortedTableText(phrases, tools::SortedTableKind::gloss),
                                  "cloud phrases")})}};
}

Seeds tables() {
  using Item = WeTypeT9Order::Item;
  const auto tagged = [](uint8_t table, const std::string& bytes) {
    return std::string(1, static_cast<char>(table)) + bytes;
  };
  const std::vector<std::string> follow = {"你\t好 们", "我\t们 的"};
  const std::vector<std::string> gloss = {"好\thao\tgood", "你好\tnihao\thello"};
  const Candidate ni("你", 2, {"ni"}, Candidate::Kind::word, 0);
  const auto t9 = orExit(
      tools::WeTypeWriter::buildT9(
          {{"64", {{Item{"你", ni}, Item{"尼", std::nullopt}}, {"ni", "mi"}}},
           {"2", {{Item{"啊", Candidate("啊", 1, {"a"}, Candidate::Kind::word, 0)}}, {"a", "b"}}}}),
      "WeType nine-key");
  return {
      {"emoji", tagged(0, "笑\t😀 😂\n开心\t😊\n")},
      {"follow",
       tagged(1, orExit(tools::sortedTableText(follow, tools::SortedTableKind::follow), "follow"))},
      {"gloss",
       tagged(2, orExit(tools::sortedTableText(gloss, tools::SortedTableKind::gloss), "gloss"))},
      {"names", tagged(3, "# names\n张伟\tzhang wei\t950\n李四\tli si\t80\n")},
      {"floor", tagged(4, "# floor\n银行\tyinhang\t-9000\tboost\n你好\tnihao\t-5000\n")},
      {"english", tagged(5, joined({"the\nhello\nworld\nhelp\n", "the\t1\nhello\t2\n",
                                    "hello\tint. 你好\nworld\tn. 世界\n"}))},
      {"wetype", tagged(6, orExit(tools::WeTypeWriter::buildOrder(
                                      {{"ni", {"你", "尼"}}, {"nihao", {"你好"}}}),
                                  "WeType order"))},
      {"wetype-t9", tagged(7, joined({t9.order, t9.readings, t9.pinyin}))},
      // Built from the texts the harness puts beside them.
      {"names-index", tagged(8, NameTable::index("张伟\tzhang wei\t950\n李四\tli si\t80\n"))},
      {"floor-index",
       tagged(9, BuiltinCloudFloor::index("银行\tyinhang\t-9000\tboost\n你好\tnihao\t-5000\n"))},
  };
}

Seeds userLexicon() {
  UserLexicon::Store store;
  store.items = {{"你好", "ni hao", 3, 1700000000.5, std::nullopt},
                 {"是", "shi", 1, 1700000001, true}};
  UserLexicon::FollowerTable followers;
  followers.insertOrAssign("们", 3);
  followers.insertOrAssign("的", 1);
  store.bigrams.insertOrAssign("我", followers);
  store.blocked = {"坏"};
  store.choices.insertOrAssign("nh", {{"你好", 2, 1700000002}});
  store.appliedPendingRevision = "4A5B6C7D-0000-0000-0000-000000000001";
  const auto text = store.encoded();
  if (!text) std::exit(1);
  // Values the parser refuses outright, which decoding mends to spoil only their own entries.
  const std::string mended =
      R"({"items":[{"w":"你","p":"ni","c":1e400,"t":1},{"w":"\ud800","p":"a","c":1,"t":1},)"
      R"({"w":"\ud83d\ude00","p":"xiao","c":1,"t":-1E999}],"bigrams":{"我":{"们":1e309}}})";
  return {{"store", *text},
          {"only-items", R"({"items":[{"w":"你","p":"ni","c":1,"t":1}]})"},
          {"mended-values", mended}};
}

Seeds journal() {
  PendingJournalFile::Journal journal;
  journal.revision = PendingJournalFile::Journal::makeRevision();
  journal.changedAt = 1700000000;
  PendingJournalFile::Commit commit;
  commit.text = "你好";
  Candidate pick("你好", 5, {"ni", "hao"}, Candidate::Kind::word, 10);
  pick.rawConsumed = "nihao";
  commit.picks = {pick};
  commit.choices = {{"nh", "你好"}};
  commit.follow = PendingJournalFile::Pair{"我", "你好"};
  commit.at = 1700000000;
  journal.commits = {commit};
  journal.follows = {{"我", "们"}};
  journal.followTimes = {1700000000};
  journal.chain = {{"你好", "ni hao"}};
  journal.chainChangedAt = 1700000000;
  const auto text = journal.encoded();
  if (!text) std::exit(1);
  return {{"journal", *text}};
}

Seeds handOff() {
  const std::vector<ImportedWord> words = {{"你好", {"ni", "hao"}, 2, 1700000000},
                                           {"中国", {"zhong", "guo"}, 1, 0}};
  const auto text = ImportedWord::encodeList(words);
  if (!text) std::exit(1);
  return {{"words", *text}};
}

Seeds redirect() {
  // The address that answered, a line break, then the Location it gave.
  return {{"absolute", "https://a.example/p/q.pkg\nhttps://cdn.example/x.pkg"},
          {"rooted", "https://a.example:8443/p/q.pkg?v=1\n/x.pkg"},
          {"relative", "https://a.example/p/q.pkg\n../x.pkg"},
          {"scheme-relative", "https://a.example/p\n//cdn.example/x"}};
}

Seeds settings() {
  // Written by the store itself, one value of every kind.
  const auto folder = fuzz::Scratch::shared().folder();
  platform::SettingsStore store(folder, "suite");
  const std::pair<const char*, platform::SettingValue> values[] = {
      {"enabled", true},
      {"count", int64_t{30}},
      {"ratio", 0.5},
      {"name", std::string("默认")},
      {"list", std::vector<std::string>{"a", "b"}}};
  for (const auto& [key, value] : values) {
    if (!store.set(key, value)) {
      std::cerr << "cannot make the settings seed\n";
      std::exit(1);
    }
  }
  std::ifstream in(folder / "suite.json", std::ios::binary);
  return {{"values", std::string(std::istreambuf_iterator<char>(in), {})}};
}

Seeds analytics() {
  AnalyticsService::Store store{
      .days = {{"2025-03-04", {{"ime.launch", 1}, {"type.chars", 12}, {"hour.09", 12}}}},
      .batches = {{"0b6a6f9e-2f7c-4a57-9a55-0d7c1d3f2e11", "2025-03-03", {{"type.zh", 4}}}},
      .interval = 300,
      .lastUpload = 1741050000.25,
      .samples = std::vector<AnalyticsService::Sample>{{.id = "5f0e",
                                                        .t = 1741050000,
                                                        .day = "2025-03-04",
                                                        .code = "nihao",
                                                        .top = "你好",
                                                        .want = "拟好",
                                                        .layout = "pinyin26",
                                                        .pick = 2,
                                                        .ctx = false}},
      .samplesOff = false};
  const auto text = store.encoded();
  if (!text) std::exit(1);
  return {{"store", *text}};
}

Seeds customPhrases() {
  return {{"template", std::string(CustomPhrases::kTemplate)},
          {"phrases", "# 自定义短语\nyx=me@example.com\ndz 北京市\n\tsj\t2024年\n"}};
}

Seeds replies() {
  return {{"object",
           "```json\n{\"context\":\"对方问 {周末}\",\"replies\":[{\"tag\":\"接梗\","
           "\"text\":\"哈哈 \\\"好\\\" \\u4e2d\"},{\"text\":\"还好吗\\n\",\"en\":\"ok\"}]}\n```"},
          {"array", "[{\"tag\":\"约\",\"text\":\"周末见\"},{\"text\":\"好\"}]"},
          {"lines", "1. 第一条\n2) 第二条\n- 第三条\n"}};
}

Seeds packCheck() {
  return {{"offer",
           R"({"ok":true,"interval":3600,"update":{"build":202612181200,)"
           R"("url":"https://packs.example.com/p.tsv","size":5120,"sha256":")" +
               std::string(64, 'C') + R"("}})"},
          {"loopback", R"({"ok":true,"update":{"build":7,"url":"http://127.0.0.1:8080/p"}})"},
          {"none", R"({"ok":true,"interval":30,"update":null})"},
          {"refused", R"({"ok":false,"error":"bad app key"})"}};
}

Seeds messages() {
  return {{"log",
           "# 注释\n2024-05-01 09:30\t微信\t我\t第一行⏎第二行\n"
           "2024-05-01 09:31\tQQ\t帮我回复\t好的\n"},
          {"record", "com.example\tApp\n\x1e\x1e\n带\t制表符\n的消息"}};
}

// Window pixels for the capture's image steps: a conversation list beside a conversation, a
// flat window, and recognised words with ASCII punctuation beside Chinese.
Seeds screenImage() {
  using namespace std::string_literals;
  return {{"panes", "\x01\x8f\x01\x2b\x64"s + "\x77\xe0\x00\xb0\xff\xf5\x16\xf5"s},
          {"flat", "\x00\x10\x00\x10\x08\xff\x80"s},
          {"words", "\x00\x00\x00\x00\x00那你\n周六\n来吗\n?\n顺便 (6)\nSee\nyou"s}};
}

// Numbered replies of a whole-image translation: plain, with list marks and full-width brackets,
// with continuations, and cut off mid-line.
Seeds imageReply() {
  return {{"plain", "[1] 登录\n[2] 创建账户\n"},
          {"variants", "- [1] a\n【2】：你好\n［3］ b\n* [ +4 ]c\n• [5]\n"},
          {"continued", "intro\n[1] first\n\ncontinued\n[x] not a number\n[-3] y\n[0] z"},
          {"cut", "[1] whole\n[2] half a li"}};
}

// Reads from an inotify descriptor: a file closed after writing with its padded name, a folder
// created, a name that fills its record without a NUL, and a record cut short.
Seeds fileEvents() {
  const auto record = [](int32_t wd, uint32_t mask, std::string_view name, uint32_t len) {
    std::string bytes(16 + len, '\0');
    std::memcpy(bytes.data(), &wd, 4);
    std::memcpy(bytes.data() + 4, &mask, 4);
    std::memcpy(bytes.data() + 12, &len, 4);
    std::memcpy(bytes.data() + 16, name.data(), std::min<size_t>(name.size(), len));
    return bytes;
  };
  const std::string closed = record(1, 0x8, "Screenshot from 2026-12-19.png", 32);
  const std::string folder = record(1, 0x40000100, "Screenshots", 16);
  return {{"closed", closed},
          {"two", closed + folder},
          {"unterminated", record(2, 0x80, "abcdefgh", 8)},
          {"cut", closed.substr(0, 24)}};
}

// Files of the companion app's page editors, each tried as every kind.
Seeds pageFiles() {
  return {{"notes", "# 说明\n\n  要幽默\n\t# 又一行\n短句\n\n"},
          {"phrases", "dz 北京市朝阳区某某路 1 号\nsj=13800000000\n# 注释\r\n\n\n"},
          {"blank", " \n\t\n"},
          {"bad", "# ok\n\xff\xfe\n"}};
}

// The user's fcitx5 profile.
Seeds fcitx5Profile() {
  return {{"profile",
           "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=TorvikIME\n\n"
           "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n[Groups/0/Items/1]\n"
           "Name=TorvikIME\nLayout=\n\n[GroupOrder]\n0=Default\n"}};
}

// The setup files the companion app reads: an environment file, a process environment and the
// input method's addon file.
Seeds setupFiles() {
  using namespace std::string_literals;
  return {{"environment", "# im\nexport QT_IM_MODULE=fcitx\nGTK_IM_MODULE=\"fcitx\"\r\n"
                          "XMODIFIERS='@im=fcitx'\n"},
          {"environ", "HOME=/home/u\0FCITX_ADDON_DIRS=/a:/b\0XDG_DATA_DIRS=/usr/share\0"s},
          {"addon", "[Addon]\nName=TorvikIME\nLibrary=libtorvik\n\n[TorvikIME]\n"
                    "Program=/usr/bin/TorvikIME\nConnectionName=Torvik_Mac_Connection\n"}};
}

// The companion app's reading of the message log and of an edited prompt.
Seeds appLog() {
  return {{"log", "# 注释\n2024-05-01 09:30\t微信\t我\t第一行⏎第二行\n\n"
                  "2024-05-01 09:31\tQQ\t帮我回复\t好的\t多\t列\n"},
          {"prompt", "# 说明\n  # 缩进的说明\n\n第一条要求\n\n第二条 # 不是说明\n"}};
}

// Text before a caret.
Seeds sentenceText() {
  return {{"sentences", "他说。今天天气很好！我有2个apple\n"},
          {"latin", "Hello. 你好; ok… 再见"},
          {"lines", "Dear Li,\r\n第一行\n\n  第二行 。"}};
}

// Texts before the caret that end in a calculation, or only look as if they did.
Seeds calculator() {
  return {{"whole", "结果是99999999999*99999999999"},
          {"decimal", "（１＋２）＊３．５"},
          {"nested", "-((2+3)*-(4-1))/7"},
          {"date", "2024-01-15"}};
}

// A field's text and the numbers of its selection and ranges (little-endian 32 bits).
Seeds fieldText() {
  const auto numbers = [](std::initializer_list<int32_t> values) {
    std::string bytes;
    for (const int32_t value : values) {
      for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<char>((static_cast<uint32_t>(value) >> shift) & 0xFF));
      }
    }
    return bytes;
  };
  return {{"caret", "a😀你好" + std::string(fuzz::kPartSeparator) + numbers({4, 4, 3, 2, 1, 2})},
          {"selection", "今天天气很好" + std::string(fuzz::kPartSeparator) + numbers({1, 3, 0, 9})}};
}

// The word look-up's tables and reply and a selection's text, as the five parts of one input.
Seeds wordTables() {
  const auto joined = [](std::initializer_list<std::string> items) {
    std::string out;
    for (const auto& item : items) {
      if (!out.empty()) out += fuzz::kPartSeparator;
      out += item;
    }
    return out;
  };
  return {{"all", joined({"children\tchild\nran\trun\n", "apple\t/ˈæpəl/\t苹果\tn.\nbad\n",
                          "跑步\tpao3 bu4\tto run (sports)\n苹果\tping2\tapple\n",
                          "/ə/ | art. 一个 | 留空\n", "(Don't) e.g. naïve 你好world!\r\nNext."})},
          {"long", joined({"went\tgo\n", "", "", "just text", std::string(400, 'a') + " b."})}};
}

// Desktop entries of the companion app.
Seeds desktopEntry() {
  return {{"plain", "[Desktop Entry]\nType=Application\nName=Zefra\nExec=Zefra %u\n"},
          {"quoted", "# c\n[Desktop Action x]\nExec=no\n[Desktop Entry]\nExec=\"/opt/a b/Z\\\"\" %F\n"}};
}

// The comm, exe and cmdline of a process, as parts.
Seeds processNames() {
  const auto join = [](std::string_view comm, std::string_view exe, std::string_view cmdline) {
    return std::string(comm) + std::string(fuzz::kPartSeparator) + std::string(exe) +
           std::string(fuzz::kPartSeparator) + std::string(cmdline);
  };
  return {{"qt", join("torvik-textwin\n", "/usr/bin/torvik-textwindow",
                      std::string_view("torvik-textwindow\0--title\0x\0", 28))},
          {"script", join("python3\n", "/usr/bin/python3.11",
                          std::string_view("/usr/bin/python3\0/tmp/gtk_entry.py\0", 35))}};
}

// WM_CLASS properties as screenshot tools and toolkits write them.
Seeds wmClass() {
  return {{"flameshot", std::string("flameshot\0flameshot\0", 20)},
          {"qt", std::string("torvik-textwindow\0TorvikTextwindow\0", 35)},
          {"unended", "spectacle"}};
}

// X protocol events as RECORD copies them (little-endian, as this host writes them): a press
// of the left button at (100, 50), a release of the right one, a key press.
Seeds recordedButton() {
  const auto event = [](uint8_t type, uint8_t detail, uint16_t x, uint16_t y) {
    std::string bytes(32, '\0');
    bytes[0] = static_cast<char>(type);
    bytes[1] = static_cast<char>(detail);
    bytes[4] = '\x10';  // the server's time
    bytes[20] = static_cast<char>(x & 0xFF);
    bytes[21] = static_cast<char>(x >> 8);
    bytes[22] = static_cast<char>(y & 0xFF);
    bytes[23] = static_cast<char>(y >> 8);
    return bytes;
  };
  return {{"press", event(4, 1, 100, 50)},
          {"release", event(5, 3, 1279, 799)},
          {"key", event(2, 38, 10, 10)}};
}

// A selection owner's answer: its type name and its bytes.
Seeds selectionText() {
  const auto answer = [](std::string_view type, std::string_view bytes) {
    return std::string(type) + std::string(fuzz::kPartSeparator) + std::string(bytes);
  };
  return {{"utf8", answer("UTF8_STRING", "Hello 世界\n")},
          {"latin1", answer("STRING", "caf\xe9")},
          {"binary", answer("image/png", std::string_view("\x89PNG\0\1", 6))}};
}

// The shown preedit and the composition as typed.
Seeds preedit() {
  const auto pair = [](std::string_view shown, std::string_view typed) {
    return std::string(shown) + std::string(fuzz::kPartSeparator) + std::string(typed);
  };
  return {{"separators", pair("zhong'guo", "zhongguo")},
          {"picks", pair("我是xue'sheng", "我是xuesheng")},
          {"converted", pair("ni'hao", "64426")},
          {"unknown", pair("ni'hao", "")}};
}

Seeds relayStream() {
  return {{"relay",
           "event: response.output_text.delta\r\n"
           "data: {\"type\":\"response.output_text.delta\",\"delta\":\"你好\"}\r\n\r\n"
           "data:{\"type\":\"response.failed\",\"response\":{\"error\":{\"message\":\"x\"}}}\n"
           "data: {\"type\":\"response.completed\"}\n"},
          {"workflow",
           "data: {\"event\":\"text_chunk\",\"data\":{\"text\":\"好\\u4e2d\"}}\n"
           "data: {\"event\":\"workflow_finished\",\"data\":{\"status\":\"failed\","
           "\"error\":\"bad\"}}\n"
           "data: {\"event\":\"error\",\"message\":\"quota\"}\n"}};
}

// The timing run's direct chat-completions stream.
Seeds chatStream() {
  return {{"stream",
           "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}],\"usage\":null}\n\n"
           "data: {\"choices\":[{\"delta\":{\"content\":\"{\\\"text\\\": \\\"好\"}}]}\n"
           "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":9,\"completion_tokens\":2}}\n"
           "data: [DONE]\n"},
          {"refused", "{\"error\":{\"message\":\"bad key\"}}\n"}};
}

Seeds askURL() {
  return {{"full", "zefra-ime://ask?q=%E4%BD%A0%E5%A5%BD%20a&x=120&y=640&h=18&pid=4242&src=sel"},
          {"odd", "zefra-ime://user@ask:1/?q&x=1e308&y=-0&pid=%2B7&src=shot&q=b#f"},
          {"other", "zefra-ime://other?q=%zz"}};
}

Seeds askReply() {
  return {{"reply",
           R"({"reply":" 答 ","tool":"monid","tool_name":"地图","sources":[{"title":"a",)"
           R"("url":"https://a"},{"url":""}],"actions":[{"type":"open_url","name":"x"},{}]})"},
          {"blank", R"({"reply":" \n "})"}};
}

Seeds chatText() {
  return {{"match", std::string("Li Lei\0群聊 · LiLei (3)", 26)},
          {"lines", std::string("小林\0a\r\nb\nc\r", 14)}};
}

Seeds messageResult() {
  return {{"answer", R"({"id":"0F6D3C1E-1111-4A2B-9C3D-0123456789AB","ok":true,"note":"已发送"})"},
          {"odd", R"({"id":"x","ok":"yes","note":7,"extra":[1,{"id":2}]})"}};
}

// One message of the input-method server's bus protocol, marshalled by libdbus.
class BusMessage {
 public:
  static BusMessage call(const char* member) {
    return BusMessage(dbus_message_new_method_call("com.brovant.inputmethod.Torvik_Mac_Connection",
                                                   "/com/brovant/inputmethod/Server",
                                                   "com.brovant.inputmethod.Server1", member));
  }
  static BusMessage signal(const char* member) {
    return BusMessage(dbus_message_new_signal("/com/brovant/inputmethod/Server",
                                              "com.brovant.inputmethod.Server1", member));
  }
  static BusMessage reply() {
    DBusMessage* message = dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN);
    if (message != nullptr) dbus_message_set_reply_serial(message, 7);
    return BusMessage(message);
  }
  BusMessage(const BusMessage&) = delete;
  BusMessage& operator=(const BusMessage&) = delete;
  ~BusMessage() { dbus_message_unref(message_); }

  template <class T>
  BusMessage& add(int type, T value) {
    dbus_message_iter_append_basic(&iter_, type, &value);
    return *this;
  }
  BusMessage& add(const char* text) { return add(DBUS_TYPE_STRING, text); }
  // An a(usi) of (kind, text, cursor) operations.
  BusMessage& ops(const std::vector<std::tuple<uint32_t, const char*, int32_t>>& ops) {
    DBusMessageIter array;
    dbus_message_iter_open_container(&iter_, DBUS_TYPE_ARRAY, "(usi)", &array);
    for (const auto& [kind, text, cursor] : ops) {
      DBusMessageIter item;
      dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &item);
      dbus_message_iter_append_basic(&item, DBUS_TYPE_UINT32, &kind);
      dbus_message_iter_append_basic(&item, DBUS_TYPE_STRING, &text);
      dbus_message_iter_append_basic(&item, DBUS_TYPE_INT32, &cursor);
      dbus_message_iter_close_container(&array, &item);
    }
    dbus_message_iter_close_container(&iter_, &array);
    return *this;
  }
  std::string bytes() {
    dbus_message_set_serial(message_, 9);
    char* data = nullptr;
    int size = 0;
    if (!dbus_message_marshal(message_, &data, &size)) std::exit(1);
    std::string out(data, static_cast<size_t>(size));
    dbus_free(data);
    return out;
  }

 private:
  explicit BusMessage(DBusMessage* message) : message_(message) {
    if (message_ == nullptr) std::exit(1);
    dbus_message_iter_init_append(message_, &iter_);
  }
  DBusMessage* message_;
  DBusMessageIter iter_{};
};

Seeds dbusWire() {
  const uint64_t session = 3;
  return {
      {"process-key", BusMessage::call("ProcessKey")
                          .add(DBUS_TYPE_UINT64, session)
                          .add(DBUS_TYPE_UINT32, uint32_t{0x6e})
                          .add(DBUS_TYPE_UINT32, uint32_t{0})
                          .add(DBUS_TYPE_UINT32, uint32_t{57})
                          .add(DBUS_TYPE_BOOLEAN, dbus_bool_t{0})
                          .add(DBUS_TYPE_UINT64, uint64_t{123456789})
                          .add("n")
                          .bytes()},
      {"surrounding", BusMessage::call("SetSurroundingText")
                          .add(DBUS_TYPE_UINT64, session)
                          .add("你好 world")
                          .add(DBUS_TYPE_UINT32, uint32_t{2})
                          .add(DBUS_TYPE_UINT32, uint32_t{4})
                          .bytes()},
      {"caret", BusMessage::call("SetCaretRect")
                    .add(DBUS_TYPE_UINT64, session)
                    .add(DBUS_TYPE_INT32, int32_t{100})
                    .add(DBUS_TYPE_INT32, int32_t{200})
                    .add(DBUS_TYPE_INT32, int32_t{2})
                    .add(DBUS_TYPE_INT32, int32_t{18})
                    .bytes()},
      {"capabilities", BusMessage::call("SetCapabilities")
                           .add(DBUS_TYPE_UINT64, session)
                           .add(DBUS_TYPE_UINT64, uint64_t{1} << 36)
                           .bytes()},
      {"client-ops", BusMessage::signal("ClientOps")
                         .add(DBUS_TYPE_UINT64, session)
                         .add(DBUS_TYPE_UINT32, uint32_t{5})
                         .ops({{1, "你好", -1}, {2, "zhong", 3}})
                         .bytes()},
      {"batch-reply", BusMessage::reply()
                          .add(DBUS_TYPE_UINT32, uint32_t{6})
                          .ops({{2, "中guo", 3}, {2, "", 0}})
                          .bytes()},
      {"key-reply", BusMessage::reply()
                        .add(DBUS_TYPE_BOOLEAN, dbus_bool_t{1})
                        .add(DBUS_TYPE_UINT32, uint32_t{7})
                        .ops({{1, "中", -1}})
                        .bytes()},
  };
}

// Suggestion replies as the service writes them, and the header and address the reader also
// takes.
Seeds cloudSuggest() {
  return {{"reply", R"({"items":[{"w":"你好吗","p":"ni hao ma"},{"w":"拟好","p":"ni  hao"}]})"},
          {"skipped-items", R"({"items":[{"w":""},{"p":"ni"},{"w":"好","p":3},{"w":"泥"}]})"},
          {"not-items", R"({"items":{"w":"好"}})"},
          {"service-time", "2500"},
          {"address", "https://suggest.example:8443/v1/suggest?k=1#top"}};
}

Seeds updateArchive() {
  using test::tarOf;
  return {{"release", tarOf({{"bin", "", AE_IFDIR},
                             {"bin/Zefra", "#!/bin/sh\n"},
                             {"bin/TorvikIME", "", AE_IFLNK, "Zefra"}})},
          {"escape", tarOf({{"../x", "x"}, {"l", "", AE_IFLNK, "../../etc"}})}};
}

Seeds statsReply() {
  return {{"ok", R"({"ok":true})"},
          {"all", R"({"ok":true,"samples":false,"interval":900,"lexicon":2026010100})"},
          {"refused", R"({"ok":false})"}};
}

Seeds releaseReply() {
  return {
      {"offer", R"({"ok":true,"interval":3600,"update":{"version":"1.2.0","build":2026010100,)"
                R"("notes":"新版\n更快","url":"https://example.com/torvik.tar","size":1024,)"
                R"("sha256":"ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789",)"
                R"("mandatory":true}})"},
      {"none", R"({"ok":true,"update":null})"}};
}

// The cloud account's replies: sign-in, errors and a pull with a clip.
Seeds cloudReply() {
  return {
      {"signin", R"({"ok":true,"token":"t-1","email":"a@example.com"})"},
      {"error", R"({"ok":false,"error":"too_many"})"},
      {"clip", R"({"ok":true,"clip":{"body":"QUJD","seq":42,"device_name":"desk",)"
               R"("platform":"linux","at":1700000000.5}})"},
      {"empty", R"({"ok":true})"}};
}

// Clips sealed under the key the target opens with (bytes 0…31).
Seeds sealedClip() {
  std::vector<uint8_t> key(ZefraCloud::kKeyBytes);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  Seeds seeds;
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"text", "晚上七点见 ok"},
                                   {"empty", ""}, {"long", std::string(300, 'x')}}) {
    seeds[name] = ZefraCloud::seal(text, key).value_or("");
  }
  return seeds;
}

// Phrase databases as SQLite writes them: rows as stored, and rows of the wrong types.
Seeds pinyinStore() {
  namespace store = test::pinyinstore;
  const auto file = [](const char* name, const std::vector<store::Row>& rows) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("torvik-seed-" + std::to_string(::getpid()) + "-" + name + ".db");
    std::filesystem::remove(path);
    if (!store::write(path, rows)) {
      std::cerr << "cannot make the pinyinstore seed " << name << "\n";
      std::exit(1);
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(path);
    return std::pair<std::string, std::string>(name, bytes);
  };
  return {
      file("rows", {store::row(u"nihao", u"你好", u"23"), store::row(u"zhongguo", u"中国", u"53")}),
      file("types", {{int64_t{1}, nullptr, store::Utf8Text{"23"}}})};
}

// Answers as the AI service writes them: Markdown with code, tables, lists and quotes, an HTML
// page in a fence, a bare document, and markup the pattern sanitiser lets through.
Seeds pageRequest() {
  return {{"public", "https\nexample.com"},
          {"loopback", "http\n127.0.0.1"},
          {"mapped", "http\n[::ffff:7f00:1]"},
          {"short", "http\n0x7f.1"},
          {"file", "file\n"}};
}

Seeds askRender() {
  return {
      {"markdown", "## 标题\n普通**文字**和`代码`，链接 https://example.com/a 。\n\n"
                   "- [ ] 一\n  - 二\n3. x\n\n| a | b |\n|:--|--:|\n| 1 \\| 2 | 3 |\n"
                   "> 引用\n>> 更深\n\n```python\nprint('<b>')\n```\n"
                   "![图](data:image/png;base64,AAAA) [链接](https://x.com \"t\") ~~删~~ _斜_\n"},
      {"page", "看这个页面：```html\n<!doctype html>\n<html><body><p>hi</p></body></html>\n```\n"
               "<html>\n<p>bare</p>\n</html>\n"},
      {"markup", "<div onclick=\"x()\">a</div>\n<img/onerror=alert(1) src=x>\n"
                 "<a href=\"&#106;avascript:alert(1)\">x</a> [y](java&#9;script:1)\n"
                 "<div><scr<style></style>ipt>alert(1)</scr<style></style>ipt></div>\n"
                 "<details open><summary>s</summary><svg/onload=1>t</svg></details>\n"},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: torvik-fuzz-seeds <folder>\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::map<std::string, Seeds> corpora = {
      {"lexicon", lexicon()},
      {"ngram", ngram()},
      {"nlm", nlm()},
      {"wubi", wubi()},
      {"wordaudio", wordAudio()},
      {"speechaudio", speechAudio()},
      {"cloudpack", cloudPack()},
      {"tables", tables()},
      {"userlexicon", userLexicon()},
      {"journal", journal()},
      {"handoff", handOff()},
      {"settings", settings()},
      {"redirect", redirect()},
      {"customphrases", customPhrases()},
      {"analytics", analytics()},
      {"statsreply", statsReply()},
      {"releasereply", releaseReply()},
      {"cloudreply", cloudReply()},
      {"sealedclip", sealedClip()},
      {"updatearchive", updateArchive()},
      {"replies", replies()},
      {"messages", messages()},
      {"pagefiles", pageFiles()},
      {"packcheck", packCheck()},
      {"preedit", preedit()},
      {"sentencetext", sentenceText()},
      {"calculator", calculator()},
      {"wordtables", wordTables()},
      {"relaystream", relayStream()},
      {"chatstream", chatStream()},
      {"dbuswire", dbusWire()},
      {"cloudsuggest", cloudSuggest()},
      {"fcitx5profile", fcitx5Profile()},
      {"applog", appLog()},
      {"setupfiles", setupFiles()},
      {"pinyinstore", pinyinStore()},
      {"askurl", askURL()},
      {"askreply", askReply()},
      {"messageresult", messageResult()},
      {"chattext", chatText()},
      {"askrender", askRender()},
      {"pagerequest", pageRequest()},
      {"screenimage", screenImage()},
      {"desktopentry", desktopEntry()},
      {"processnames", processNames()},
      {"wmclass", wmClass()},
      {"imagereply", imageReply()},
      {"fileevents", fileEvents()},
      {"fieldtext", fieldText()},
      {"selectiontext", selectionText()},
      {"recordedbutton", recordedButton()},
  };
  for (const auto& [target, seeds] : corpora) {
    std::filesystem::create_directories(root / target);
    for (const auto& [name, bytes] : seeds) {
      std::ofstream out(root / target / name, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) {
        std::cerr << "cannot write " << (root / target / name) << "\n";
        return 1;
      }
    }
  }
  return 0;
}
