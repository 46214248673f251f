#include "tools/lexicon/LexiconWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <optional>

#include "Foundation/AtomicFile.h"
#include "IMECore/Lexicon/T9LexiconIndex.h"
#include "IMECore/Text/Text.h"

namespace torvik::tools::LexiconWriter {
namespace {

constexpr int64_t kMaxLength = 255;

void putU32(std::string& out, uint64_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void setU32(std::string& out, size_t at, uint64_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool isLowerAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Why `e` cannot be stored, or none when it can.
std::optional<std::string> entryProblem(const LexEntry& e) {
  if (e.word.empty()) return "empty word";
  if (static_cast<int64_t>(e.word.size()) > kMaxLength) return "word longer than 255 bytes";
  if (!text::isValidUtf8(e.word)) return "word is not valid UTF-8";
  // The text form could not carry these, and no word needs them.
  if (e.word.find_first_of("\t\n\r") != std::string::npos) return "word holds a tab or line break";
  if (e.syllables.empty()) return "no syllables";
  if (static_cast<int64_t>(e.syllables.size()) > kMaxLength) return "more than 255 syllables";
  int64_t codeLen = 0;
  for (const auto& s : e.syllables) {
    if (s.empty() || !isLowerAscii(s)) {
      return "syllable \"" + s + "\" is not lower-case ASCII letters";
    }
    codeLen += static_cast<int64_t>(s.size());
  }
  if (codeLen > kMaxLength) return "code longer than 255 letters";
  if (e.weight < std::numeric_limits<int16_t>::min() ||
      e.weight > std::numeric_limits<int16_t>::max()) {
    return "weight " + std::to_string(e.weight) + " outside -32768...32767";
  }
  return std::nullopt;
}

std::string abbrKey(const LexEntry& e) {
  std::string key;
  for (const auto& s : e.syllables) key.push_back(s[0]);
  return key;
}

std::string t9Key(const std::string& code) {
  std::string key = code;
  for (char& c : key) c = static_cast<char>(Lexicon::t9Table()[static_cast<uint8_t>(c)]);
  return key;
}

// Record numbers ordered by `keys` (bytewise), equal keys heaviest first, then by record number.
std::vector<uint32_t> sortedIndex(const std::vector<std::string>& keys,
                                  const std::vector<LexEntry>& records) {
  std::vector<uint32_t> index(records.size());
  std::iota(index.begin(), index.end(), 0u);
  std::stable_sort(index.begin(), index.end(), [&](uint32_t a, uint32_t b) {
    if (const int c = keys[a].compare(keys[b]); c != 0) return c < 0;
    return records[a].weight > records[b].weight;
  });
  return index;
}

// A single scalar is always one character; only longer words need the grapheme rules, which
// are slow enough to matter over a full word list.
bool isOneCharacter(std::string_view word) {
  return text::scalars(word).size() == 1 || text::characterCount(word) == 1;
}

// 1000·ln Σ e^(w/1000), shifted by the largest term so that no exponential overflows.
int64_t combinedWeight(const std::vector<int64_t>& weights) {
  const double top = static_cast<double>(*std::max_element(weights.begin(), weights.end()));
  double sum = 0;
  for (int64_t w : weights) sum += std::exp((static_cast<double>(w) - top) / 1000.0);
  // Finite and small: the weights are 16-bit and the sum is at most the number of records.
  return static_cast<int64_t>(std::llround(top + 1000.0 * std::log(sum)));
}

void appendT9Trailer(std::string& out, const std::vector<LexEntry>& records,
                     const std::vector<std::string>& t9Keys) {
  struct Hit {
    uint32_t key;
    int64_t weight;
    uint32_t record;
  };
  std::vector<Hit> hits;
  for (size_t r = 0; r < records.size(); ++r) {
    const std::string& key = t9Keys[r];
    const size_t longest = std::min<size_t>(key.size(), T9LexiconIndex::kMaxPrefixDigits);
    for (size_t n = 1; n <= longest; ++n) {
      // Codes are lower-case letters, so their digits are always "2"-"9" and pack.
      hits.push_back({*T9LexiconIndex::packedKey(std::string_view(key).substr(0, n)),
                      records[r].weight, static_cast<uint32_t>(r)});
    }
  }
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.weight != b.weight) return a.weight > b.weight;
    return a.record < b.record;
  });

  struct Descriptor {
    uint32_t key;
    uint32_t first;
    uint32_t n;
  };
  std::vector<Descriptor> descriptors;
  std::vector<uint32_t> recordNumbers;
  for (size_t i = 0; i < hits.size();) {
    size_t j = i;
    while (j < hits.size() && hits[j].key == hits[i].key) ++j;
    const size_t n = std::min<size_t>(j - i, T9LexiconIndex::kMaxRecordsPerPrefix);
    descriptors.push_back(
        {hits[i].key, static_cast<uint32_t>(recordNumbers.size()), static_cast<uint32_t>(n)});
    for (size_t h = i; h < i + n; ++h) recordNumbers.push_back(hits[h].record);
    i = j;
  }

  // Syllable popularity from the single-character words read with that one syllable.
  std::map<std::string, std::vector<int64_t>> bySyllable;
  for (const auto& e : records) {
    if (e.syllables.size() == 1 && isOneCharacter(e.word)) {
      bySyllable[e.syllables[0]].push_back(e.weight);
    }
  }
  std::string weightText;
  for (const auto& [syllable, weights] : bySyllable) {
    weightText += syllable + "\t" + std::to_string(combinedWeight(weights)) + "\n";
  }

  const uint64_t off = out.size();
  out += "TKT9I001";
  putU32(out, records.size());
  putU32(out, descriptors.size());
  putU32(out, T9LexiconIndex::kMaxPrefixDigits);
  putU32(out, T9LexiconIndex::kMaxRecordsPerPrefix);
  putU32(out, weightText.size());
  putU32(out, recordNumbers.size());
  out += weightText;
  for (const auto& d : descriptors) {
    putU32(out, d.key);
    putU32(out, d.first);
    putU32(out, d.n);
  }
  for (uint32_t r : recordNumbers) putU32(out, r);
  out += "TKT9F001";
  putU64(out, off);
}

}  // namespace

std::expected<std::string, std::string> build(std::vector<LexEntry> entries,
                                              const Options& options) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (auto problem = entryProblem(entries[i])) {
      return std::unexpected("entry " + std::to_string(i + 1) + " (" +
                             text::decodeLossy(entries[i].word) + "): " + *problem);
    }
  }
  if (entries.size() > std::numeric_limits<uint32_t>::max()) {
    return std::unexpected("too many entries");
  }

  std::vector<std::string> codes(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) codes[i] = entries[i].code();
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (const int c = codes[a].compare(codes[b]); c != 0) return c < 0;
    return entries[a].weight > entries[b].weight;
  });
  std::vector<LexEntry> records;
  std::vector<std::string> recordCodes;
  records.reserve(entries.size());
  recordCodes.reserve(entries.size());
  for (size_t i : order) {
    records.push_back(std::move(entries[i]));
    recordCodes.push_back(std::move(codes[i]));
  }

  const uint64_t count = records.size();
  std::string out;
  out += "TKD1";
  putU32(out, count);
  for (int i = 0; i < 5; ++i) putU32(out, 0);  // table offsets, filled in below
  const uint64_t offRecOffsets = out.size();
  out.append(4 * count, '\0');
  const uint64_t offRecords = out.size();
  for (uint64_t r = 0; r < count; ++r) {
    const LexEntry& e = records[r];
    setU32(out, offRecOffsets + 4 * r, out.size() - offRecords);
    out.push_back(static_cast<char>(recordCodes[r].size()));
    out += recordCodes[r];
    out.push_back(static_cast<char>(e.syllables.size()));
    for (const auto& s : e.syllables) out.push_back(static_cast<char>(s.size()));
    out.push_back(static_cast<char>(e.word.size()));
    out += e.word;
    const auto w = static_cast<uint16_t>(static_cast<int16_t>(e.weight));
    out.push_back(static_cast<char>(w & 0xFF));
    out.push_back(static_cast<char>(w >> 8));
    if (out.size() - offRecords > std::numeric_limits<uint32_t>::max()) {
      return std::unexpected("records too large for 32-bit offsets");
    }
  }

  std::vector<std::string> abbrKeys(count);
  std::vector<std::string> t9Keys(count);
  std::vector<std::string> wordKeys(count);
  for (uint64_t r = 0; r < count; ++r) {
    abbrKeys[r] = abbrKey(records[r]);
    t9Keys[r] = t9Key(recordCodes[r]);
    wordKeys[r] = records[r].word;
  }
  uint64_t tableOffsets[3];
  const std::vector<std::string>* keys[3] = {&abbrKeys, &t9Keys, &wordKeys};
  for (int t = 0; t < 3; ++t) {
    tableOffsets[t] = out.size();
    for (uint32_t r : sortedIndex(*keys[t], records)) putU32(out, r);
  }
  if (out.size() > std::numeric_limits<uint32_t>::max()) {
    return std::unexpected("lexicon too large for 32-bit offsets");
  }
  setU32(out, 8, offRecOffsets);
  setU32(out, 12, offRecords);
  setU32(out, 16, tableOffsets[0]);
  setU32(out, 20, tableOffsets[1]);
  setU32(out, 24, tableOffsets[2]);

  if (options.t9Index) appendT9Trailer(out, records, t9Keys);
  return out;
}

std::expected<void, std::string> writeFile(const std::filesystem::path& path,
                                           std::vector<LexEntry> entries, const Options& options) {
  auto bytes = build(std::move(entries), options);
  if (!bytes) return std::unexpected(bytes.error());

  // A shipped resource: readable by everyone, and written only into a folder that exists.
  auto written =
      platform::AtomicFile::writeAtomically(path, *bytes, {.mode = 0644, .createFolders = false});
  if (!written) return std::unexpected(path.string() + ": " + std::strerror(written.error().code));
  return {};
}

std::expected<std::vector<LexEntry>, std::string> parseText(std::string_view text) {
  std::vector<LexEntry> entries;
  const auto lines = text::split(text, '\n', /*keepEmpty=*/true);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const auto fail = [&](const std::string& why) {
      return std::unexpected("line " + std::to_string(i + 1) + ": " + why);
    };
    const auto pieces = text::split(line, '\t', /*keepEmpty=*/true);
    if (pieces.size() != 3) return fail("expected word, syllables and weight separated by tabs");
    const auto weight = text::parseInt(pieces[2]);
    if (!weight) return fail("weight \"" + text::decodeLossy(pieces[2]) + "\" is not an integer");
    LexEntry e{std::string(pieces[0]), {}, *weight};
    for (std::string_view s : text::split(pieces[1], ' ', /*keepEmpty=*/true)) {
      e.syllables.emplace_back(s);
    }
    if (auto problem = entryProblem(e)) return fail(*problem);
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string dumpText(const Lexicon& lexicon) {
  std::string out = "# " + std::to_string(lexicon.count()) + " records\n";
  if (const T9LexiconIndex* t9 = lexicon.t9Index()) {
    out += "# nine-key index: " + std::to_string(t9->prefixCount()) + " prefixes, " +
           std::to_string(t9->recordCount()) + " record numbers, " +
           std::to_string(t9->syllableWeights().size()) + " syllable weights\n";
  } else {
    out += "# nine-key index: none\n";
  }
  for (int64_t r = 0; r < lexicon.count(); ++r) {
    const LexEntry e = lexicon.entry(r);
    out += e.word + "\t" + e.pinyin() + "\t" + std::to_string(e.weight) + "\n";
  }
  return out;
}

}  // namespace torvik::tools::LexiconWriter
