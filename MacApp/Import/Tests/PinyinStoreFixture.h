#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Writes Simplified Pinyin phrase databases for the tests: a SQLite file with the table
// "Words (Reading, Surface, Syllables)" and rows whose cells are stored as the real store stores
// them (UTF-16 little-endian blobs) or as the wrong types a damaged or foreign file may hold.
// Header-only.
namespace torvik::test::pinyinstore {

// A cell: NULL, an integer, UTF-16 little-endian bytes of a UTF-16 text (a blob), or a UTF-8 text
// stored as TEXT.
struct Utf8Text {
  std::string text;
};
using Cell = std::variant<std::nullptr_t, int64_t, std::u16string, Utf8Text>;

struct Row {
  Cell reading;
  Cell surface;
  Cell syllables;
};

// A row as the store holds it: every column a UTF-16 little-endian blob.
inline Row row(std::u16string_view reading, std::u16string_view surface,
               std::u16string_view syllables) {
  return {std::u16string(reading), std::u16string(surface), std::u16string(syllables)};
}

inline void bind(sqlite3_stmt* statement, int index, const Cell& cell) {
  if (std::holds_alternative<std::nullptr_t>(cell)) {
    sqlite3_bind_null(statement, index);
  } else if (const auto* number = std::get_if<int64_t>(&cell)) {
    sqlite3_bind_int64(statement, index, *number);
  } else if (const auto* units = std::get_if<std::u16string>(&cell)) {
    std::string bytes;
    for (const char16_t unit : *units) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
    sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
  } else {
    const auto& text = std::get<Utf8Text>(cell).text;
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
}

// Creates (or adds to) the database at `path` with `rows`, in one transaction; `wal` switches
// the file to write-ahead logging first. False when SQLite refuses a step.
inline bool write(const std::filesystem::path& path, const std::vector<Row>& rows,
                  bool wal = false) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK;
  const auto run = [&](const char* sql) {
    ok = ok && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  };
  if (wal) run("PRAGMA journal_mode=WAL");
  run("CREATE TABLE IF NOT EXISTS Words (Reading, Surface, Syllables)");
  run("BEGIN");
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO Words VALUES (?, ?, ?)", -1, &insert, nullptr) ==
                 SQLITE_OK;
  for (const Row& r : rows) {
    if (!ok) break;
    bind(insert, 1, r.reading);
    bind(insert, 2, r.surface);
    bind(insert, 3, r.syllables);
    ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  sqlite3_finalize(insert);
  run("COMMIT");
  sqlite3_close(db);
  return ok;
}

}  // namespace torvik::test::pinyinstore
