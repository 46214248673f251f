#include "MacApp/Import/ForeignIMESource.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <utility>

#include "IMECore/Import/ForeignIMEImport.h"

namespace torvik::ForeignIMESources {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWeTypeStore = "Library/Application Support/WeType/userDict";
constexpr std::string_view kPinyinStore = "Library/Dictionaries/DynamicPhraseLexicon_zh_Hans.db";
constexpr std::string_view kDatabaseMarker = "CURRENT";
// WeType keeps trending words there, not words the user typed.
constexpr std::string_view kHotWordFolder = "user_hot_word";
constexpr std::string_view kCopyName = "lex.db";
constexpr std::array<std::string_view, 2> kCompanions = {"-wal", "-shm"};

std::string uuidString() {
  std::random_device device;
  std::array<uint8_t, 16> bytes{};
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const uint32_t word = device();
    for (size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::string out;
  char hex[3];
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    out += hex;
  }
  return out;
}

// The read's private folder; removed, with whatever it holds, when this goes.
class WorkFolder {
 public:
  static std::expected<WorkFolder, std::error_code> make(const fs::path& parent) {
    std::error_code error;
    const fs::path base = parent.empty() ? fs::temp_directory_path(error) : parent;
    if (error) return std::unexpected(error);
    fs::path path = base / ("zefra-import-" + uuidString());
    // Made with its final mode at once: the copies of the user's words are nobody else's.
    if (::mkdir(path.c_str(), 0700) != 0) {
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    return WorkFolder(std::move(path));
  }
  WorkFolder(WorkFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  WorkFolder& operator=(WorkFolder&&) = delete;
  ~WorkFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// Copies the regular file `from` (links followed) to `to` when it is at most `maxBytes` long.
// Anything else (a FIFO, a device, a folder) is refused before it is opened.
std::error_code copyRegular(const fs::path& from, const fs::path& to, uint64_t maxBytes) {
  std::error_code error;
  const auto status = fs::status(from, error);
  if (error) return error;
  if (!fs::is_regular_file(status)) return std::make_error_code(std::errc::invalid_argument);
  const auto size = fs::file_size(from, error);
  if (error) return error;
  if (size > maxBytes) return std::make_error_code(std::errc::file_too_large);
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  return error;
}

std::vector<ImportedWord> readPinyin(const fs::path& store, const fs::path& work, double now,
                                     const ReadOptions& options, std::error_code& failure) {
  const fs::path copy = work / kCopyName;
  if (const auto error = copyRegular(store, copy, options.maxDatabaseBytes)) {
    failure = error;
    return {};
  }
  for (const std::string_view suffix : kCompanions) {
    fs::path companion = store;
    companion += suffix;
    std::error_code error;
    if (!fs::exists(companion, error)) continue;
    fs::path target = copy;
    target += suffix;
    (void)copyRegular(companion, target, options.maxDatabaseBytes);
  }
  return appleRows(copy, now);
}

// The folders below `folder` that hold a database marker, in a walk that visits the entries of
// each folder in name order (so the result does not depend on the file system), skipping hidden
// entries and never following links to folders.
void findDatabases(const fs::path& folder, int depth, int64_t& budget, const ReadOptions& options,
                   std::vector<fs::path>& found) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return;
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error || --budget < 0) break;
    if (it->path().filename().string().starts_with('.')) continue;
    entries.push_back(*it);
  }
  std::ranges::sort(entries, {}, [](const fs::directory_entry& e) { return e.path().filename(); });
  for (const auto& entry : entries) {
    if (entry.path().filename() == kDatabaseMarker && folder.filename() != kHotWordFolder) {
      found.push_back(folder);
    }
    std::error_code statusError;
    if (depth < options.maxWalkDepth && entry.is_directory(statusError) &&
        !entry.is_symlink(statusError)) {
      findDatabases(entry.path(), depth + 1, budget, options, found);
    }
  }
}

bool isDatabaseFile(const fs::path& path) {
  const auto extension = path.extension();
  return extension == ".ldb" || extension == ".sst" || extension == ".log";
}

std::vector<ImportedWord> readWeType(const fs::path& store, const fs::path& work, double now,
                                     const ReadOptions& options, std::error_code& failure) {
  std::vector<fs::path> databases;
  int64_t budget = options.maxWalkEntries;
  std::error_code error;
  if (fs::is_directory(store, error)) findDatabases(store, 0, budget, options, databases);
  std::vector<std::vector<ImportedWord>> lists;
  for (size_t i = 0; i < databases.size(); ++i) {
    const fs::path target = work / ("db" + std::to_string(i));
    if (::mkdir(target.c_str(), 0700) != 0) {
      failure = std::error_code(errno, std::generic_category());
      return {};
    }
    std::vector<fs::path> files;
    std::error_code listError;
    for (fs::directory_iterator it(databases[i], listError);
         !listError && it != fs::directory_iterator(); it.increment(listError)) {
      if (isDatabaseFile(it->path())) files.push_back(it->path());
    }
    bool tooLarge = false;
    for (const auto& file : files) {
      const auto copied = copyRegular(file, target / file.filename(), options.maxLevelDBFileBytes);
      tooLarge = tooLarge || copied == std::errc::file_too_large;
    }
    if (tooLarge) continue;
    auto words = ForeignIMEImport::weTypeWords(target, now);
    if (words) lists.push_back(std::move(*words));
  }
  return ForeignIMEImport::merge(lists);
}

// The column's text as UTF-16 little-endian bytes; none for NULL, numbers and oversized values.
std::optional<std::string> columnBytes(sqlite3_stmt* statement, int column, int maxBytes) {
  const void* data = nullptr;
  int length = 0;
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_BLOB:
      data = sqlite3_column_blob(statement, column);
      length = sqlite3_column_bytes(statement, column);
      break;
    case SQLITE_TEXT:
      // Whatever the database's own encoding, text comes out as UTF-16 in the machine's order.
      data = sqlite3_column_text16(statement, column);
      length = sqlite3_column_bytes16(statement, column);
      break;
    default:
      return std::nullopt;
  }
  if (length < 0 || length > maxBytes) return std::nullopt;
  if (data == nullptr) return std::string();
  std::string bytes(static_cast<const char*>(data), static_cast<size_t>(length));
  if constexpr (std::endian::native == std::endian::big) {
    if (sqlite3_column_type(statement, column) == SQLITE_TEXT) {
      for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    }
  }
  return bytes;
}

}  // namespace

std::string_view rawValue(ForeignIMESource source) {
  return source == ForeignIMESource::weType ? "weType" : "applePinyin";
}

std::string_view displayName(ForeignIMESource source) {
  return source == ForeignIMESource::weType ? "微信输入法" : "系统简体拼音";
}

std::vector<fs::path> relativePaths(ForeignIMESource source) {
  const fs::path full(source == ForeignIMESource::weType ? kWeTypeStore : kPinyinStore);
  std::vector<fs::path> out{full, full.lexically_relative("Library")};
  if (source == ForeignIMESource::weType) {
    out.push_back(full.lexically_relative("Library/Application Support"));
  }
  out.push_back(full.filename());
  return out;
}

std::optional<fs::path> location(ForeignIMESource source, const fs::path& root) {
  if (root.empty()) return std::nullopt;
  for (const auto& relative : relativePaths(source)) {
    std::error_code error;
    const fs::path candidate = root / relative;
    if (fs::exists(candidate, error)) return candidate;
  }
  return std::nullopt;
}

std::expected<std::vector<ImportedWord>, std::error_code> readWords(ForeignIMESource source,
                                                                    const fs::path& root,
                                                                    double now,
                                                                    const ReadOptions& options) {
  const auto store = location(source, root);
  if (!store) return std::vector<ImportedWord>{};
  auto work = WorkFolder::make(options.temporaryFolder);
  if (!work) return std::unexpected(work.error());
  std::error_code failure;
  auto words = source == ForeignIMESource::weType
                   ? readWeType(*store, work->path(), now, options, failure)
                   : readPinyin(*store, work->path(), now, options, failure);
  if (failure) return std::unexpected(failure);
  return words;
}

std::vector<ImportedWord> appleRows(const fs::path& database, double now,
                                    const RowOptions& options) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {};
  }
  // The file comes from elsewhere: its views and defaults run no functions with side effects, and
  // the query's work is bounded.
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  constexpr int kProgressPeriod = 10000;
  int64_t budget = options.maxInstructions / kProgressPeriod;
  sqlite3_progress_handler(
      db, kProgressPeriod, [](void* left) { return --*static_cast<int64_t*>(left) < 0 ? 1 : 0; },
      &budget);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT Reading, Surface, Syllables FROM Words", -1, &statement,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return {};
  }
  std::vector<ImportedWord> rows;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const ForeignIMEImport::AppleRow row{
        .reading = columnBytes(statement, 0, options.maxColumnBytes),
        .surface = columnBytes(statement, 1, options.maxColumnBytes),
        .syllables = columnBytes(statement, 2, options.maxColumnBytes),
    };
    if (auto word = ForeignIMEImport::appleWord(row, now)) rows.push_back(std::move(*word));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  const std::vector<std::vector<ImportedWord>> lists{std::move(rows)};
  return ForeignIMEImport::merge(lists);
}

}  // namespace torvik::ForeignIMESources
