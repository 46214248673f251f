#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/UserLexicon/ImportedWord.h"
#include "MacApp/Import/ForeignIMESource.h"
#include "MacApp/Settings/AppChannel.h"

namespace torvik {

// The app's side of handing other input methods' words to the input method, which alone owns the
// user lexicon: gathering the words of every source, writing the hand-off file
// "import_words.json" into the shared support folder and sending the command "importWords"; the
// input method merges them and answers with the event "wordsImported", message
// "<added>|<strengthened>". Also the command-line self test "--import-test".
//
// Stateless. scan() does blocking file work (any thread); the rest runs on the main thread.
namespace ForeignImportBridge {

// The words of each source that has any; a source with nothing to import has no entry.
using ScanResult = std::map<ForeignIMESource, std::vector<ImportedWord>>;

// The sources under `root` (see ForeignIMESources), in declaration order; a source whose read
// fails or finds nothing is left out without a message.
[[nodiscard]] ScanResult scan(const std::filesystem::path& root, double now,
                              const ForeignIMESources::ReadOptions& options = {});

// The words of `sources` in `found`, merged (a chosen source without an entry adds nothing).
[[nodiscard]] std::vector<ImportedWord> merged(const ScanResult& found,
                                               std::span<const ForeignIMESource> sources);

// The words one hand-off carries: all of `words` when they are at most
// ImportedWord::kMaxImportRecords (what the input method looks at), else that many of the most
// used, the most recent first among equal counts, so the file stays one the input method reads.
[[nodiscard]] std::vector<ImportedWord> handOffList(std::span<const ImportedWord> words);

// Writes handOffList(words) as "import_words.json" into `supportDir` (whole and atomically, mode
// 0600) and sends "importWords" on `channel`. False, sending nothing, for an empty list, a
// support folder that does not exist yet (the input method has never run, and the app does not
// make its folder) or a failed write. The answer is not awaited.
bool handOff(std::span<const ImportedWord> words, const std::filesystem::path& supportDir,
             AppChannel& channel);

// The answer "<added>|<strengthened>": exactly two decimal numbers once the message is split at
// "|" with empty pieces and pieces that are not numbers dropped; none otherwise.
struct ImportCounts {
  int64_t added = 0;
  int64_t strengthened = 0;
  friend bool operator==(const ImportCounts&, const ImportCounts&) = default;
};
[[nodiscard]] std::optional<ImportCounts> parseAnswer(std::string_view message);

// The message of an event whose name is "wordsImported" (the empty text when it has none); none
// for every other event.
[[nodiscard]] std::optional<std::string> importAnswer(const ChannelUserInfo& event);

// The self test's report, one line per entry, in the interface language: per source
// "<name>：没装 " when its store is missing under `root`, else "<name>：<n> 个词 " followed by its
// five most used words as "<word>(<count>)" (ties in descending word order) joined by spaces;
// then "合计 <n> 个词" over the merged words.
[[nodiscard]] std::vector<std::string> report(const ScanResult& found,
                                              const std::filesystem::path& root);

// What the self test needs of the running program.
struct SelfTestServices {
  std::filesystem::path root;
  std::filesystem::path supportDir;
  AppChannel* channel = nullptr;
  double now = 0;
  // Turns the main event loop until `done` holds or `seconds` have passed.
  std::function<void(const std::function<bool()>& done, double seconds)> wait;
  std::function<void(std::string_view line)> print;
};

// Seconds the self test waits for the input method's answer.
inline constexpr double kAnswerWait = 20;

// "--import-test" (with "--apply": `apply`): prints the report; without `apply` returns 0.
// With it, hands the merged words over and waits up to kAnswerWait seconds for "wordsImported":
// 1 after "写交接文件失败" when the hand-off fails, 0 after "输入法回话：新增|加强 = <message>",
// 2 after the no-answer line (the file stays for the input method's next start). Returns the
// process's exit status.
[[nodiscard]] int selfTest(bool apply, const SelfTestServices& services);

}  // namespace ForeignImportBridge

}  // namespace torvik
