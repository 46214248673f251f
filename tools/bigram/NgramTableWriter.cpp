#include "tools/bigram/NgramTableWriter.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "Foundation/AtomicFile.h"
#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Text/Text.h"

namespace torvik::tools {
namespace {

constexpr int64_t kMinValue = INT16_MIN;
constexpr int64_t kMaxValue = INT16_MAX;

void appendU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void appendU64(std::string& out, uint64_t v) {
  appendU32(out, static_cast<uint32_t>(v));
  appendU32(out, static_cast<uint32_t>(v >> 32));
}

// Same entry written twice, as opposed to two different entries whose hashes meet.
bool sameSource(const NgramEntry& a, const NgramEntry& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case NgramEntryKind::pair:
      return a.history == b.history && a.token == b.token;
    case NgramEntryKind::unigram:
      return a.token == b.token;
    case NgramEntryKind::backoff:
      return a.history == b.history;
    case NgramEntryKind::rawKey:
      return a.rawKey == b.rawKey;
  }
  return false;
}

std::string rangeMessage(int64_t value) {
  return "value " + std::to_string(value) + " is outside " + std::to_string(kMinValue) + "..." +
         std::to_string(kMaxValue);
}

std::optional<uint64_t> parseRawKey(std::string_view field) {
  if (field.size() != 18 || field[0] != '0' || (field[1] != 'x' && field[1] != 'X')) {
    return std::nullopt;
  }
  uint64_t key = 0;
  for (const char c : field.substr(2)) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    key = key << 4 | static_cast<uint64_t>(digit);
  }
  return key;
}

std::string rawKeyText(uint64_t key) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%016" PRIX64, key);
  return buffer;
}

}  // namespace

uint64_t NgramEntry::key() const {
  switch (kind) {
    case NgramEntryKind::pair:
      return BigramModel::key(BigramModel::hash(history), BigramModel::hash(token));
    case NgramEntryKind::unigram:
      return BigramModel::key(BigramModel::hash(token), BigramModel::kUnigramToken);
    case NgramEntryKind::backoff:
      return BigramModel::key(BigramModel::hash(history), BigramModel::kBackoffToken);
    case NgramEntryKind::rawKey:
      return rawKey;
  }
  return rawKey;
}

std::expected<NgramTable, std::string> encodeNgramTable(std::span<const NgramEntry> entries,
                                                        const NgramWriteOptions& options) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].value < kMinValue || entries[i].value > kMaxValue) {
      return std::unexpected("entry " + std::to_string(i + 1) + ": " +
                             rangeMessage(entries[i].value));
    }
  }

  struct Keyed {
    uint64_t key;
    size_t index;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) keyed.push_back({entries[i].key(), i});
  // Stable, so the first entry of each run of equal keys is the first in input order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const Keyed& a, const Keyed& b) { return a.key < b.key; });

  NgramTable table;
  std::vector<Keyed> kept;
  kept.reserve(keyed.size());
  for (const Keyed& k : keyed) {
    if (!kept.empty() && kept.back().key == k.key) {
      if (sameSource(entries[kept.back().index], entries[k.index])) {
        ++table.report.repeatedEntries;
      } else {
        ++table.report.hashCollisions;
      }
      continue;
    }
    kept.push_back(k);
  }

  const auto n = static_cast<int64_t>(kept.size());
  if (n > int64_t{UINT32_MAX}) return std::unexpected("more than 4294967295 entries");
  if (n == 0 && !options.bucketIndex) {
    return std::unexpected("an empty table needs the bucket index to be readable");
  }
  table.report.entries = n;

  std::string& out = table.bytes;
  out.reserve(static_cast<size_t>(10 * n + (options.bucketIndex ? 16428 : 8)));
  out.append("TKB1");
  appendU32(out, static_cast<uint32_t>(n));
  for (const Keyed& k : kept) appendU64(out, k.key);
  for (const Keyed& k : kept) {
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(entries[k.index].value));
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  }
  if (options.bucketIndex) {
    const auto indexOffset = static_cast<uint64_t>(out.size());
    out.append("TKBII001");
    appendU32(out, static_cast<uint32_t>(n));
    appendU32(out, BigramModel::kBucketBits);
    // start[b] = first entry whose top bits are at least b.
    size_t i = 0;
    for (int64_t b = 0; b <= BigramModel::kBucketCount; ++b) {
      while (i < kept.size() &&
             static_cast<int64_t>(kept[i].key >> (64 - BigramModel::kBucketBits)) < b) {
        ++i;
      }
      appendU32(out, static_cast<uint32_t>(i));
    }
    out.append("TKBIF001");
    appendU64(out, indexOffset);
  }
  return table;
}

std::expected<NgramWriteReport, std::string> writeNgramTable(const std::filesystem::path& path,
                                                             std::span<const NgramEntry> entries,
                                                             const NgramWriteOptions& options) {
  auto table = encodeNgramTable(entries, options);
  if (!table) return std::unexpected(table.error());
  // A shipped resource: readable by everyone, and written only into a folder that exists.
  auto written = platform::AtomicFile::writeAtomically(path, table->bytes,
                                                       {.mode = 0644, .createFolders = false});
  if (!written) return std::unexpected(written.error().message);
  return table->report;
}

std::expected<std::vector<NgramEntry>, std::string> parseNgramText(std::string_view text) {
  std::vector<NgramEntry> entries;
  int64_t lineNumber = 0;
  for (std::string_view line : text::split(text, '\n', true)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const auto fail = [&](const std::string& why) {
      return std::unexpected("line " + std::to_string(lineNumber) + ": " + why);
    };
    if (!text::isValidUtf8(line)) return fail("not valid UTF-8");
    const auto fields = text::split(line, '\t', true);
    if (fields.size() != 2 && fields.size() != 3) {
      return fail("expected history TAB token TAB value, or key TAB value");
    }
    const auto value = text::parseInt(fields.back());
    if (!value) return fail("value \"" + std::string(fields.back()) + "\" is not an integer");
    if (*value < kMinValue || *value > kMaxValue) return fail(rangeMessage(*value));

    NgramEntry entry;
    entry.value = *value;
    if (fields.size() == 2) {
      const auto key = parseRawKey(fields[0]);
      if (!key) return fail("key \"" + std::string(fields[0]) + "\" is not 0x and 16 hex digits");
      entry.kind = NgramEntryKind::rawKey;
      entry.rawKey = *key;
    } else if (fields[0].empty() && fields[1].empty()) {
      return fail("history and token are both empty");
    } else if (fields[0].empty()) {
      entry.kind = NgramEntryKind::unigram;
      entry.token = fields[1];
    } else if (fields[1].empty()) {
      entry.kind = NgramEntryKind::backoff;
      entry.history = fields[0];
    } else {
      entry.kind = NgramEntryKind::pair;
      entry.history = fields[0];
      entry.token = fields[1];
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::expected<std::string, std::string> dumpNgramTable(const std::filesystem::path& path,
                                                       std::span<const std::string> knownTexts) {
  const auto model = BigramModel::open(path, false);
  if (!model) return std::unexpected(path.string() + " is not a readable n-gram table");

  // Hash to text; an empty optional marks a hash that two different texts share.
  std::unordered_map<uint32_t, std::optional<std::string>> texts;
  for (const std::string& t : knownTexts) {
    if (t.empty()) continue;
    const auto [it, inserted] = texts.try_emplace(BigramModel::hash(t), t);
    if (!inserted && it->second && *it->second != t) it->second.reset();
  }
  const auto textOf = [&](uint32_t h) -> const std::string* {
    const auto it = texts.find(h);
    return it != texts.end() && it->second ? &*it->second : nullptr;
  };

  std::string out;
  for (int64_t i = 0; i < model->count(); ++i) {
    const auto entry = model->entryAt(i);
    if (!entry) break;
    const auto history = static_cast<uint32_t>(entry->key >> 32);
    const auto token = static_cast<uint32_t>(entry->key);
    const std::string* historyText = textOf(history);
    const std::string* tokenText = nullptr;
    if (token != BigramModel::kUnigramToken && token != BigramModel::kBackoffToken) {
      tokenText = textOf(token);
    }
    if (historyText && token == BigramModel::kUnigramToken) {
      out += "\t" + *historyText + "\t";
    } else if (historyText && token == BigramModel::kBackoffToken) {
      out += *historyText + "\t\t";
    } else if (historyText && tokenText) {
      out += *historyText + "\t" + *tokenText + "\t";
    } else {
      out += rawKeyText(entry->key) + "\t";
    }
    out += std::to_string(entry->value) + "\n";
  }
  return out;
}

}  // namespace torvik::tools
