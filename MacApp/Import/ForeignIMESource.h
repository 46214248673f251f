#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "IMECore/UserLexicon/ImportedWord.h"

namespace torvik {

// The other input methods whose user words the companion app can take over. Their stores come
// from another machine: the user copies them (or the whole home or Library folder holding them)
// anywhere and picks that folder, the "root"; the stores are looked for under it at the places
// listed below. Declaration order is the order of scanning, reporting and showing.
enum class ForeignIMESource {
  // WeType's user dictionary: a folder tree holding one or more LevelDB databases.
  weType,
  // The learned-phrase database of the Simplified Pinyin input method: one SQLite file, with its
  // "-wal" and "-shm" companions when it has them.
  applePinyin,
};

// Locating, copying and reading the stores. Stores are never opened where they lie: each read
// copies the data files into a private folder of its own (mode 0700 under the temporary folder,
// named "zefra-import-<UUID>"), decodes the copy and removes the folder before it returns, so a
// store that another program holds open or locked is read as its bytes stand.
//
// Stateless; every function may be called from any thread, and calls on several threads do not
// interfere.
namespace ForeignIMESources {

inline constexpr std::array<ForeignIMESource, 2> kAll = {ForeignIMESource::weType,
                                                         ForeignIMESource::applePinyin};

// "weType", "applePinyin".
[[nodiscard]] std::string_view rawValue(ForeignIMESource source);
// The display name's interface text (a key for L()): "微信输入法", "系统简体拼音".
[[nodiscard]] std::string_view displayName(ForeignIMESource source);

// Where the store may lie under a root, most complete first: below a copied home folder
// ("Library/…"), below a copied Library folder (WeType also below its "Application Support"), and
// in the folder that holds the store.
[[nodiscard]] std::vector<std::filesystem::path> relativePaths(ForeignIMESource source);

// The first place of relativePaths() under `root` where something exists (links followed);
// none when nothing does.
[[nodiscard]] std::optional<std::filesystem::path> location(ForeignIMESource source,
                                                            const std::filesystem::path& root);

// Limits on what one read copies and decodes.
struct ReadOptions {
  // The folder the private work folder is made in; empty: the system's temporary folder.
  std::filesystem::path temporaryFolder{};
  // Largest SQLite file (and each companion) copied; a larger database is not read.
  uint64_t maxDatabaseBytes = uint64_t{512} << 20;
  // Largest LevelDB table or log copied; a database holding a larger one is skipped, as its
  // reader would refuse it.
  uint64_t maxLevelDBFileBytes = uint64_t{64} << 20;
  // Entries the walk of a WeType tree visits at most, and how deep it goes.
  int64_t maxWalkEntries = 100000;
  int maxWalkDepth = 12;
};

// The accepted words of the source's store under `root`, merged (one per word and reading);
// empty when the store is missing. `now` is the wall-clock time in seconds since 1970. Fails
// with the file error when the work folder, the copy of the SQLite file or a numbered database
// folder cannot be made (also EFBIG for a database above the cap); companions, single LevelDB
// files and listings that fail are skipped, and a LevelDB database its reader refuses adds
// nothing. The work folder is gone when it returns.
[[nodiscard]] std::expected<std::vector<ImportedWord>, std::error_code> readWords(
    ForeignIMESource source, const std::filesystem::path& root, double now,
    const ReadOptions& options = {});

// Limits on the rows of one database.
struct RowOptions {
  // A column value longer than this, in bytes, counts as empty (no word's reading comes near).
  int maxColumnBytes = 4096;
  // Work SQLite may do for the query, in units of its virtual-machine instructions; a file whose
  // "Words" is a view that never ends stops there. A million rows take about 10^8.
  int64_t maxInstructions = int64_t{4} << 30;
};

// The merged words of the rows of "SELECT Reading, Surface, Syllables FROM Words" in the SQLite
// file at `database`, opened read-only. A text column is taken as UTF-16 text and a blob as
// UTF-16 little-endian bytes; a value of any other type, or NULL, is the empty text, which the
// row's rules then refuse. A file that cannot be opened or has no such table gives no words; an
// error while stepping, or running out of `maxInstructions`, ends the rows, keeping those read so
// far. The file's schema is not trusted: functions with side effects cannot run from it. Never
// fails.
[[nodiscard]] std::vector<ImportedWord> appleRows(const std::filesystem::path& database, double now,
                                                  const RowOptions& options = {});

}  // namespace ForeignIMESources

}  // namespace torvik
