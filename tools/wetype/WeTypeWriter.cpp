#include "tools/wetype/WeTypeWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "Foundation/AtomicFile.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/Text/Text.h"

namespace torvik::tools::WeTypeWriter {
namespace {

constexpr uint64_t kMaxOffset = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kReadingsHeader = 64;
constexpr uint64_t kMaxItems = 255;
constexpr uint64_t kMaxProfiles = 65535;
constexpr std::array<Candidate::Kind, 5> kKinds = {Candidate::Kind::word, Candidate::Kind::sentence,
                                                   Candidate::Kind::english, Candidate::Kind::emoji,
                                                   Candidate::Kind::symbol};

void putU16(std::string& out, uint64_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putU32(std::string& out, uint64_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putU64(std::string& out, uint64_t v) {
  putU32(out, v & 0xFFFFFFFF);
  putU32(out, v >> 32);
}

bool isLowerLetters(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Why `s` cannot be a field of a text line, or none when it can.
std::optional<std::string> fieldProblem(std::string_view s, std::string_view what) {
  if (s.empty()) return "empty " + std::string(what);
  if (!text::isValidUtf8(s)) return std::string(what) + " is not valid UTF-8";
  if (s.find_first_of("\t\r\n") != std::string_view::npos) {
    return std::string(what) + " \"" + std::string(s) + "\" holds a tab or line break";
  }
  return std::nullopt;
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

std::string_view withoutCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::expected<void, std::string> writeBytes(const std::filesystem::path& path,
                                            std::string_view bytes) {
  const auto written =
      platform::AtomicFile::writeAtomically(path, bytes, {.mode = 0644, .createFolders = false});
  if (!written) return std::unexpected(path.string() + ": " + std::strerror(written.error().code));
  return {};
}

// ---- Nine-key checks ----------------------------------------------------------------------------

std::optional<std::string> candidateProblem(const WeTypeT9Order::Item& item,
                                            std::string_view digits) {
  const Candidate& c = *item.candidate;
  if (c.text != item.text) return "candidate text \"" + c.text + "\" is not its item's";
  if (c.consumed < 1 || c.consumed > static_cast<int64_t>(digits.size())) {
    return "consumed " + std::to_string(c.consumed) + " is not 1 to the digit count";
  }
  if (std::find(kKinds.begin(), kKinds.end(), c.kind) == kKinds.end()) {
    return "kind " + std::string(Candidate::kindRawValue(c.kind)) + " cannot be stored";
  }
  if (c.syllables.empty()) return std::nullopt;
  const size_t characters = text::characterCount(item.text);
  if (c.syllables.size() != characters || characters > 255) {
    return "syllables are not one per character (1 to 255) of \"" + item.text + "\"";
  }
  for (const auto& s : c.syllables) {
    if (s.empty() || s.size() > 8 || !isLowerLetters(s)) {
      return "syllable \"" + text::decodeLossy(s) + "\" is not 1 to 8 lower-case letters";
    }
  }
  return std::nullopt;
}

std::optional<std::string> recordProblem(const T9Record& record) {
  if (!WeTypeT9Order::key(record.digits)) {
    return "digit string is not 1 to 10 of the digits 2-9";
  }
  const auto& items = record.entry.items;
  if (items.size() > kMaxItems) return "more than 255 items";
  std::set<std::string_view> seen;
  for (const auto& item : items) {
    if (auto problem = fieldProblem(item.text, "text")) return problem;
    if (!seen.insert(item.text).second) return "text \"" + item.text + "\" repeats";
    if (item.candidate) {
      if (auto problem = candidateProblem(item, record.digits)) return problem;
    }
  }
  const auto& t9 = Lexicon::t9Table();
  for (const auto& reading : record.entry.left) {
    bool typed =
        !reading.empty() && reading.size() <= record.digits.size() && isLowerLetters(reading);
    for (size_t i = 0; typed && i < reading.size(); ++i) {
      typed = t9[static_cast<uint8_t>(reading[i])] == static_cast<uint8_t>(record.digits[i]);
    }
    if (!typed) {
      return "strip reading \"" + text::decodeLossy(reading) +
             "\" is not lower-case letters typed by a prefix of the digits";
    }
  }
  return std::nullopt;
}

// Pairs the two binary files with their order file: FNV-1a over its bytes, from four bases.
std::string identityOf(std::string_view order) {
  std::string out;
  for (uint64_t seed = 0; seed < 4; ++seed) {
    uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
    for (char c : order) {
      h ^= static_cast<uint8_t>(c);
      h *= 0x100000001b3ull;
    }
    putU64(out, h);
  }
  return out;
}

void putVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

}  // namespace

// ---- 26-key order -------------------------------------------------------------------------------

std::expected<std::string, std::string> buildOrder(std::vector<OrderRecord> records) {
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    auto problem = fieldProblem(r.key, "key");
    if (!problem && r.key.front() == '#') problem = "key starts with \"#\"";
    for (size_t t = 0; !problem && t < r.texts.size(); ++t)
      problem = fieldProblem(r.texts[t], "text");
    if (problem) {
      return std::unexpected("record " + std::to_string(i + 1) + " (" + text::decodeLossy(r.key) +
                             "): " + *problem);
    }
  }
  // std::string compares as unsigned bytes, a proper prefix first: the reader's order.
  std::stable_sort(records.begin(), records.end(),
                   [](const OrderRecord& a, const OrderRecord& b) { return a.key < b.key; });
  std::string out;
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0 && records[i].key == records[i - 1].key) {
      return std::unexpected("key \"" + records[i].key + "\" appears twice");
    }
    out += records[i].key;
    for (const auto& t : records[i].texts) out += "\t" + t;
    out += "\n";
  }
  if (out.size() > kMaxOffset) return std::unexpected("the table would reach 4 GiB");
  return out;
}

std::expected<void, std::string> writeOrderFile(const std::filesystem::path& path,
                                                std::vector<OrderRecord> records) {
  auto bytes = buildOrder(std::move(records));
  if (!bytes) return std::unexpected(bytes.error());
  return writeBytes(path, *bytes);
}

std::expected<std::vector<OrderRecord>, std::string> parseOrderText(std::string_view text) {
  std::vector<OrderRecord> records;
  const auto lines = text::split(text, '\n', /*keepEmpty=*/true);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = withoutCR(lines[i]);
    if (line.empty() || line.front() == '#') continue;
    const auto fields = text::split(line, '\t', /*keepEmpty=*/true);
    OrderRecord r{std::string(fields[0]), {}};
    for (size_t f = 1; f < fields.size(); ++f) {
      if (!fields[f].empty()) r.texts.emplace_back(fields[f]);
    }
    auto problem = fieldProblem(r.key, "key");
    for (size_t t = 0; !problem && t < r.texts.size(); ++t)
      problem = fieldProblem(r.texts[t], "text");
    if (problem) return std::unexpected("line " + std::to_string(i + 1) + ": " + *problem);
    records.push_back(std::move(r));
  }
  return records;
}

std::expected<std::string, std::string> dumpOrderFile(const std::filesystem::path& path) {
  const auto bytes = ResourceFile::data(path);
  const auto table = WeTypeOrder::open(path);
  if (!bytes || !table) return std::unexpected(path.string() + ": cannot open");
  std::string body;
  int64_t count = 0;
  const std::string_view all = *bytes;
  // The reader's lines: every line start before the end of the file, comments left out.
  for (size_t start = 0; start < all.size();) {
    const size_t lf = all.find('\n', start);
    const size_t end = lf == std::string_view::npos ? all.size() : lf;
    const std::string_view line = all.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.front() == '#') continue;
    ++count;
    const std::string_view key = line.substr(0, line.find('\t'));
    const auto texts = table->order(key);
    if (!texts) {
      body += "# not found: " + text::decodeLossy(key) + "\n";
      continue;
    }
    body += text::decodeLossy(key);
    for (const auto& t : *texts) body += "\t" + t;
    body += "\n";
  }
  return "# wetype_order.tsv: " + std::to_string(count) + " records\n" + body;
}

// ---- Nine-key order ----------------------------------------------------------------------------

std::expected<T9Files, std::string> buildT9(std::vector<T9Record> records) {
  if (records.empty()) return std::unexpected("no records");
  if (records.size() > static_cast<size_t>(WeTypeT9Order::kMaxRecords)) {
    return std::unexpected("more than 1,000,000 records");
  }
  for (size_t i = 0; i < records.size(); ++i) {
    if (auto problem = recordProblem(records[i])) {
      return std::unexpected("record " + std::to_string(i + 1) + " (" +
                             text::decodeLossy(records[i].digits) + "): " + *problem);
    }
  }
  std::stable_sort(records.begin(), records.end(), [](const T9Record& a, const T9Record& b) {
    return *WeTypeT9Order::key(a.digits) < *WeTypeT9Order::key(b.digits);
  });
  for (size_t i = 1; i < records.size(); ++i) {
    if (records[i].digits == records[i - 1].digits) {
      return std::unexpected("digit string " + records[i].digits + " appears twice");
    }
  }

  std::set<std::string> syllableSet;
  for (const auto& r : records) {
    for (const auto& item : r.entry.items) {
      if (item.candidate)
        syllableSet.insert(item.candidate->syllables.begin(), item.candidate->syllables.end());
    }
  }
  if (syllableSet.size() > static_cast<size_t>(WeTypeT9Order::kMaxSyllables)) {
    return std::unexpected("more than 1024 distinct syllables");
  }
  std::map<std::string, uint64_t> syllableNumber;
  std::string syllableTable;
  for (const auto& s : syllableSet) {
    syllableNumber.emplace(s, syllableNumber.size());
    syllableTable.push_back(static_cast<char>(s.size()));
    syllableTable += s;
  }

  T9Files files;
  std::string index;
  std::string payload;
  std::map<std::string, uint64_t> profileNumber;
  std::vector<std::string> profileTexts;
  std::string rows;
  for (const auto& r : records) {
    putU64(index, *WeTypeT9Order::key(r.digits));
    putU32(index, files.order.size());
    putU32(index, payload.size());

    files.order += r.digits;
    for (const auto& item : r.entry.items) files.order += "\t" + item.text;
    files.order += "\n";

    const auto& items = r.entry.items;
    payload.push_back(static_cast<char>(
        std::count_if(items.begin(), items.end(), [](const auto& i) { return i.candidate; })));
    for (size_t t = 0; t < items.size(); ++t) {
      if (!items[t].candidate) continue;
      const Candidate& c = *items[t].candidate;
      const auto kind = std::find(kKinds.begin(), kKinds.end(), c.kind) - kKinds.begin();
      const bool reading = !c.syllables.empty();
      payload.push_back(static_cast<char>(t));
      payload.push_back(static_cast<char>(c.consumed | kind << 4 | (reading ? 0x80 : 0)));
      if (!reading) continue;
      payload.push_back(static_cast<char>(c.syllables.size()));
      for (const auto& s : c.syllables) putVarint(payload, syllableNumber.at(s));
    }

    const std::string profile = join(r.entry.left, "\t");
    const auto [it, added] = profileNumber.try_emplace(profile, profileTexts.size());
    if (added) profileTexts.push_back(profile);
    putU16(rows, it->second);
    if (files.order.size() > kMaxOffset || payload.size() > kMaxOffset) {
      return std::unexpected("the files would outgrow their 32-bit offsets");
    }
  }
  if (profileTexts.size() > kMaxProfiles) return std::unexpected("more than 65535 strips");

  const uint64_t count = records.size();
  const uint64_t indexStart = kReadingsHeader + syllableTable.size();
  const uint64_t payloadStart = indexStart + index.size();
  if (payloadStart + payload.size() > kMaxOffset) {
    return std::unexpected("the files would outgrow their 32-bit offsets");
  }
  const std::string identity = identityOf(files.order);

  files.readings = "WT9R0002";
  putU32(files.readings, count);
  putU32(files.readings, files.order.size());
  files.readings += identity;
  putU16(files.readings, syllableSet.size());
  putU16(files.readings, 0);
  putU32(files.readings, kReadingsHeader);
  putU32(files.readings, indexStart);
  putU32(files.readings, payloadStart);
  files.readings += syllableTable + index + payload;

  std::string pool;
  std::string offsets;
  for (const auto& p : profileTexts) {
    putU32(offsets, pool.size());
    pool += p;
  }
  putU32(offsets, pool.size());
  if (pool.size() > kMaxOffset) return std::unexpected("the strips outgrow their 32-bit offsets");
  files.pinyin = "WT9P0001";
  putU32(files.pinyin, count);
  putU16(files.pinyin, profileTexts.size());
  putU16(files.pinyin, 0);
  files.pinyin += identity + offsets + rows + pool;
  return files;
}

std::expected<void, std::string> writeT9Files(const std::filesystem::path& directory,
                                              std::vector<T9Record> records) {
  auto files = buildT9(std::move(records));
  if (!files) return std::unexpected(files.error());
  if (auto w = writeBytes(directory / kT9OrderName, files->order); !w) return w;
  if (auto w = writeBytes(directory / kT9ReadingsName, files->readings); !w) return w;
  return writeBytes(directory / kT9PinyinName, files->pinyin);
}

std::expected<std::vector<T9Record>, std::string> parseT9Text(std::string_view text) {
  std::vector<T9Record> records;
  bool inBlock = false;
  const auto lines = text::split(text, '\n', /*keepEmpty=*/true);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = withoutCR(lines[i]);
    const auto fail = [&](const std::string& why) {
      return std::unexpected("line " + std::to_string(i + 1) + ": " + why);
    };
    if (line.empty()) {
      inBlock = false;
      continue;
    }
    const auto fields = text::split(line, '\t', /*keepEmpty=*/true);
    if (!inBlock) {
      if (line.front() == '#') continue;
      T9Record r;
      r.digits = fields[0];
      for (size_t f = 1; f < fields.size(); ++f) r.entry.left.emplace_back(fields[f]);
      records.push_back(std::move(r));
      inBlock = true;
      continue;
    }
    WeTypeT9Order::Item item{std::string(fields[0]), std::nullopt};
    if (fields.size() == 2 || fields.size() > 4) {
      return fail("expected text, or text TAB consumed TAB kind [TAB syllables]");
    }
    if (fields.size() >= 3) {
      const auto consumed = text::parseInt(fields[1]);
      if (!consumed)
        return fail("consumed \"" + text::decodeLossy(fields[1]) + "\" is not a number");
      const auto kind = Candidate::kindFromRawValue(fields[2]);
      if (!kind) return fail("unknown kind \"" + text::decodeLossy(fields[2]) + "\"");
      std::vector<std::string> syllables;
      if (fields.size() == 4) {
        for (std::string_view s : text::split(fields[3], ' ', /*keepEmpty=*/false)) {
          syllables.emplace_back(s);
        }
      }
      item.candidate = Candidate(item.text, *consumed, std::move(syllables), *kind, 0);
    }
    records.back().entry.items.push_back(std::move(item));
  }
  return records;
}

std::string dumpT9Text(const WeTypeT9Order& table) {
  std::string out = "# wetype_t9: " + std::to_string(table.count()) + " records, " +
                    std::to_string(table.syllables().size()) + " syllables\n";
  out += "# digits[\\tstrip reading]... / text[\\tconsumed\\tkind[\\tsyllables]]\n";
  for (int64_t record = 0; record < table.count(); ++record) {
    const auto digits = table.digits(record);
    if (!digits) {
      out += "# no entry: record " + std::to_string(record) + " has no valid key\n";
      continue;
    }
    const auto entry = table.entry(*digits);
    if (!entry) {
      out += "# no entry: " + *digits + "\n";
      continue;
    }
    out += *digits;
    for (const auto& reading : entry->left) out += "\t" + reading;
    out += "\n";
    for (const auto& item : entry->items) {
      out += item.text;
      if (const auto& c = item.candidate) {
        out += "\t" + std::to_string(c->consumed) + "\t" +
               std::string(Candidate::kindRawValue(c->kind));
        if (!c->syllables.empty()) out += "\t" + join(c->syllables, " ");
      }
      out += "\n";
    }
    out += "\n";  // an empty line ends the block
  }
  return out;
}

}  // namespace torvik::tools::WeTypeWriter
