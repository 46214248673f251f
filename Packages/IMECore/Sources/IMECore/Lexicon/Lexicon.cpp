#include "IMECore/Lexicon/Lexicon.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <expected>
#include <future>
#include <string>
#include <utility>

#include "IMECore/Lexicon/LittleEndian.h"
#include "IMECore/Lexicon/ResourceLog.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

constexpr char kMagic[] = "TKD1";
constexpr int64_t kHeaderSize = 28;
// From this many records on, the indexes are checked on a thread of their own.
constexpr int64_t kCheckAsideRecords = 1 << 16;

// The first eight bytes of `text`, big-endian and zero-padded: such numbers order as the texts
// do when no text holds a zero byte.
uint64_t headOf(std::string_view text) {
  uint64_t head = 0;
  for (size_t i = 0; i < 8; ++i) {
    head = (head << 8) | (i < text.size() ? static_cast<uint8_t>(text[i]) : 0U);
  }
  return head;
}

// Three-way comparison of two byte strings as unsigned bytes, a proper prefix first. Keys are a
// few bytes long, where this loop beats a call of memcmp.
int compareBytes(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<uint8_t>(a[i]);
    const auto y = static_cast<uint8_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string_view charsAt(const uint8_t* p, size_t n) {
  return std::string_view(reinterpret_cast<const char*>(p), n);
}

// True when `count` u32 entries starting at `offset` lie inside `size` bytes. The operands are
// at most 2^32 each, so the 64-bit sum cannot overflow.
bool tableFits(int64_t offset, int64_t count, int64_t size) { return offset + 4 * count <= size; }

// Checks that the record at `start` lies before `size` (the end of the record area) with all its
// lengths, and that its syllables are non-empty and cut the code exactly. Every position is
// bounded by `size` before it is read.
bool recordIsSound(const uint8_t* base, int64_t size, int64_t start) {
  int64_t p = start;
  if (p >= size) return false;
  const int64_t codeLen = base[p];
  p += 1 + codeLen;
  if (p >= size) return false;
  const int64_t k = base[p];
  const int64_t lengths = p + 1;
  p = lengths + k;
  if (p >= size) return false;
  int64_t sum = 0;
  for (int64_t j = 0; j < k; ++j) {
    // An empty syllable has no initial, so the initials index could not be keyed.
    if (base[lengths + j] == 0) return false;
    sum += base[lengths + j];
  }
  if (sum != codeLen) return false;
  const int64_t wordLen = base[p];
  p += 1 + wordLen + 2;
  return p <= size;
}

// Why the header's table offsets cannot describe a file of `size` bytes holding `count` records,
// if they cannot: every table and the record area must lie after the header and inside the file,
// and no two may overlap. Otherwise the end of the record area: the first table after it, or the
// end of the file.
std::expected<int64_t, std::string> recordAreaEnd(int64_t count, int64_t offRecOffsets,
                                                  int64_t offRecords, int64_t offAbbr,
                                                  int64_t offT9, int64_t offWord, int64_t size) {
  const auto fail = [](std::string reason) { return std::unexpected(std::move(reason)); };
  const std::pair<std::string, int64_t> tables[] = {{"record-offset table", offRecOffsets},
                                                    {"initials index", offAbbr},
                                                    {"nine-key index", offT9},
                                                    {"word index", offWord}};
  for (const auto& table : tables) {
    if (!tableFits(table.second, count, size)) return fail("a table runs past the end of the file");
  }
  if (offRecords > size) return fail("a table runs past the end of the file");
  // With no records every table is empty and may sit anywhere, the header included.
  if (count == 0) return offRecords;
  for (const auto& [name, offset] : tables) {
    if (offset < kHeaderSize) return fail("its " + name + " overlaps the header");
  }
  if (offRecords < kHeaderSize) return fail("its record area overlaps the header");
  const int64_t tableBytes = 4 * count;
  int64_t areaEnd = size;
  for (size_t i = 0; i < std::size(tables); ++i) {
    const auto& [name, offset] = tables[i];
    for (size_t j = i + 1; j < std::size(tables); ++j) {
      if (offset < tables[j].second + tableBytes && tables[j].second < offset + tableBytes) {
        return fail("its " + name + " overlaps its " + tables[j].first);
      }
    }
    if (offset >= offRecords) {
      areaEnd = std::min(areaEnd, offset);
    } else if (offset + tableBytes > offRecords) {
      return fail("its " + name + " overlaps the record area");
    }
  }
  return areaEnd;
}

}  // namespace

std::string LexEntry::code() const {
  std::string out;
  for (const auto& s : syllables) out += s;
  return out;
}

std::string LexEntry::pinyin() const {
  std::string out;
  for (const auto& s : syllables) {
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

Lexicon::Lexicon(Private, std::shared_ptr<const ResourceFile::Mapping> mapping, int64_t count,
                 int64_t offRecOffsets, int64_t offRecords, int64_t offAbbr, int64_t offT9,
                 int64_t offWord)
    : count_(count),
      base_(mapping->base),
      size_(static_cast<int64_t>(mapping->count)),
      mapping_(std::move(mapping)),
      offRecOffsets_(offRecOffsets),
      offRecords_(offRecords),
      offAbbr_(offAbbr),
      offT9_(offT9),
      offWord_(offWord) {}

std::shared_ptr<const Lexicon> Lexicon::open(const std::filesystem::path& path) {
  const auto refuse = [&path](std::string_view reason) -> std::shared_ptr<const Lexicon> {
    ResourceLog::refused(path, reason);
    return nullptr;
  };
  auto mapping = ResourceFile::map(path);
  if (!mapping) {
    ResourceLog::unmappable(path);
    return nullptr;
  }
  if (mapping->count > static_cast<size_t>(INT64_MAX)) return refuse("too large");
  const uint8_t* base = mapping->base;
  const auto size = static_cast<int64_t>(mapping->count);
  if (size <= kHeaderSize) return refuse("shorter than its header");
  if (std::memcmp(base, kMagic, 4) != 0) return refuse("not a lexicon file (wrong magic)");

  const int64_t count = u32At(base + 4);
  const int64_t offRecOffsets = u32At(base + 8);
  const int64_t offRecords = u32At(base + 12);
  const int64_t offAbbr = u32At(base + 16);
  const int64_t offT9 = u32At(base + 20);
  const int64_t offWord = u32At(base + 24);

  // With no records every table is empty, so its offsets cannot point past the header; offsets
  // that do mean the count itself was damaged, and the whole word list would silently be lost.
  if (count == 0) {
    for (int64_t offset : {offRecOffsets, offRecords, offAbbr, offT9, offWord}) {
      if (offset > kHeaderSize) return refuse("record count 0 but its tables hold data");
    }
  }
  // The whole structure is checked once here so that the accessors can read without checks.
  const auto areaEnd =
      recordAreaEnd(count, offRecOffsets, offRecords, offAbbr, offT9, offWord, size);
  if (!areaEnd) return refuse(areaEnd.error());
  // Every search is a binary search, so records or an index out of order answer wrongly without
  // any other sign (a permuted record-offset table leaves no code findable).
  std::string_view previousCode;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t start = offRecords + u32At(base + offRecOffsets + 4 * i);
    if (!recordIsSound(base, *areaEnd, start)) {
      return refuse("record " + std::to_string(i) + " is damaged");
    }
    const std::string_view code = charsAt(base + start + 1, base[start]);
    if (compareBytes(code, previousCode) < 0) {
      return refuse("its records are out of order at " + std::to_string(i));
    }
    previousCode = code;
  }

  auto lexicon = std::make_shared<Lexicon>(Private{}, std::move(mapping), count, offRecOffsets,
                                           offRecords, offAbbr, offT9, offWord);
  // The walk of the indexes reads records in no order and is the longest part of opening a large
  // lexicon, so it runs beside the building of the code tables, which only reads the records and
  // writes what the walk never reads; a small lexicon is not worth a thread.
  std::optional<std::string> fault;
  std::future<std::optional<std::string>> walk;
  if (count >= kCheckAsideRecords) {
    walk = std::async(std::launch::async, [&lexicon] { return lexicon->indexFault(); });
  } else {
    fault = lexicon->indexFault();
  }
  if (!walk.valid() && fault) return refuse(*fault);
  lexicon->indexCodes();
  lexicon->t9Index_ = T9LexiconIndex::open(base, size, count, offWord + 4 * count);
  if (walk.valid()) fault = walk.get();
  if (fault) return refuse(*fault);
  // A file built without the nine-key index simply has none; one whose trailer is there but
  // fails its checks is damaged, and nine-key input gets slower without saying why.
  if (!lexicon->t9Index_ && T9LexiconIndex::hasTrailer(base, size)) {
    ResourceLog::refused(path, "its nine-key index is damaged; opened without it");
  }
  return lexicon;
}

const std::array<uint8_t, 256>& Lexicon::t9Table() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    const char* keys[] = {"abc", "def", "ghi", "jkl", "mno", "pqrs", "tuv", "wxyz"};
    for (int digit = 0; digit < 8; ++digit) {
      for (const char* c = keys[digit]; *c != 0; ++c) {
        t[static_cast<uint8_t>(*c)] = static_cast<uint8_t>('2' + digit);
      }
    }
    return t;
  }();
  return table;
}

int64_t Lexicon::indexEntry(int64_t tableOffset, int64_t position) const {
  if (!inRange(position)) return -1;
  return u32At(base_ + tableOffset + 4 * position);
}

int64_t Lexicon::record(KeyKind kind, int64_t position) const {
  switch (kind) {
    case KeyKind::code:
      return codeRecord(position);
    case KeyKind::abbr:
      return abbrRecord(position);
    case KeyKind::t9:
      return t9Record(position);
    case KeyKind::word:
      return wordRecord(position);
  }
  return -1;
}

int64_t Lexicon::recordStart(int64_t record) const {
  return offRecords_ + u32At(base_ + offRecOffsets_ + 4 * record);
}

LexRecordView Lexicon::recordView(int64_t record) const {
  if (!inRange(record)) return {};
  const uint8_t* p = base_ + recordStart(record);
  const size_t codeLen = p[0];
  const uint8_t* code = p + 1;
  const size_t k = code[codeLen];
  const uint8_t* lengths = code + codeLen + 1;
  const size_t wordLen = lengths[k];
  const uint8_t* word = lengths + k + 1;
  return {charsAt(code, codeLen), std::span<const uint8_t>(lengths, k), charsAt(word, wordLen),
          i16At(word + wordLen)};
}

LexEntry Lexicon::entry(int64_t record) const {
  const LexRecordView view = recordView(record);
  LexEntry e;
  e.word = text::decodeLossy(view.word);
  e.weight = view.weight;
  e.syllables.reserve(view.syllableLengths.size());
  size_t at = 0;
  for (uint8_t len : view.syllableLengths) {
    e.syllables.push_back(text::decodeLossy(view.code.substr(at, len)));
    at += len;
  }
  return e;
}

int64_t Lexicon::weight(int64_t record) const { return recordView(record).weight; }

int64_t Lexicon::syllableCount(int64_t record) const {
  return static_cast<int64_t>(recordView(record).syllableLengths.size());
}

bool Lexicon::codeMatches(int64_t record, std::string_view pattern) const {
  if (!inRange(record)) return false;
  const std::string_view code = codeView(record);
  if (code.size() != pattern.size()) return false;
  for (size_t i = 0; i < code.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != code[i]) return false;
  }
  return true;
}

int Lexicon::compareAt(KeyKind kind, int64_t position, std::string_view key, bool cut) const {
  const LexRecordView view = recordView(record(kind, position));
  const auto& t9 = t9Table();
  // The stored key is produced one byte at a time so that no string is built.
  size_t storedLen = 0;
  switch (kind) {
    case KeyKind::code:
    case KeyKind::t9:
      storedLen = view.code.size();
      break;
    case KeyKind::abbr:
      storedLen = view.syllableLengths.size();
      break;
    case KeyKind::word:
      storedLen = view.word.size();
      break;
  }
  if (cut) storedLen = std::min(storedLen, key.size());
  const size_t common = std::min(storedLen, key.size());
  size_t syllableStart = 0;
  for (size_t i = 0; i < common; ++i) {
    uint8_t stored = 0;
    switch (kind) {
      case KeyKind::code:
        stored = static_cast<uint8_t>(view.code[i]);
        break;
      case KeyKind::t9:
        stored = t9[static_cast<uint8_t>(view.code[i])];
        break;
      case KeyKind::abbr:
        stored = static_cast<uint8_t>(view.code[syllableStart]);
        syllableStart += view.syllableLengths[i];
        break;
      case KeyKind::word:
        stored = static_cast<uint8_t>(view.word[i]);
        break;
    }
    const auto wanted = static_cast<uint8_t>(key[i]);
    if (stored != wanted) return stored < wanted ? -1 : 1;
  }
  if (storedLen == key.size()) return 0;
  return storedLen < key.size() ? -1 : 1;
}

int Lexicon::compareKeys(KeyKind kind, const LexRecordView& a, const LexRecordView& b) {
  const auto order = [](uint8_t x, uint8_t y) { return x < y ? -1 : 1; };
  switch (kind) {
    case KeyKind::code:
      return compareBytes(a.code, b.code);
    case KeyKind::word:
      return compareBytes(a.word, b.word);
    case KeyKind::t9: {
      const auto& t9 = t9Table();
      const size_t n = std::min(a.code.size(), b.code.size());
      for (size_t i = 0; i < n; ++i) {
        const uint8_t x = t9[static_cast<uint8_t>(a.code[i])];
        const uint8_t y = t9[static_cast<uint8_t>(b.code[i])];
        if (x != y) return order(x, y);
      }
      if (a.code.size() == b.code.size()) return 0;
      return a.code.size() < b.code.size() ? -1 : 1;
    }
    case KeyKind::abbr: {
      const size_t n = std::min(a.syllableLengths.size(), b.syllableLengths.size());
      size_t atA = 0;
      size_t atB = 0;
      for (size_t s = 0; s < n; ++s) {
        const auto x = static_cast<uint8_t>(a.code[atA]);
        const auto y = static_cast<uint8_t>(b.code[atB]);
        if (x != y) return order(x, y);
        atA += a.syllableLengths[s];
        atB += b.syllableLengths[s];
      }
      if (a.syllableLengths.size() == b.syllableLengths.size()) return 0;
      return a.syllableLengths.size() < b.syllableLengths.size() ? -1 : 1;
    }
  }
  return 0;
}

std::optional<std::string> Lexicon::indexFault() const {
  constexpr KeyKind kKinds[] = {KeyKind::abbr, KeyKind::t9, KeyKind::word};
  constexpr const char* kNames[] = {"initials index", "nine-key index", "word index"};
  const int64_t tables[] = {offAbbr_, offT9_, offWord_};
  // The indexes reach their records in no order, so each step would wait for two loads in turn
  // (the record's offset, then the record): they are asked for some steps ahead, the offset first
  // and the record once its offset has come, and the three walks overlap their waits.
  constexpr int64_t kAhead = 16;
  const auto entryAt = [&](size_t k, int64_t position) {
    return int64_t{u32At(base_ + tables[k] + 4 * position)};
  };
  // Each index lists every record once: a record listed twice is one that no search finds.
  std::vector<uint64_t> listed[std::size(kKinds)];
  LexRecordView previous[std::size(kKinds)];
  for (auto& bits : listed) bits.assign(static_cast<size_t>(count_ / 64 + 1), 0);
  for (int64_t position = 0; position < count_; ++position) {
    for (size_t k = 0; k < std::size(kKinds); ++k) {
      if (position + kAhead < count_) {
        const int64_t ahead = entryAt(k, position + kAhead);
        if (inRange(ahead)) __builtin_prefetch(base_ + offRecOffsets_ + 4 * ahead);
      }
      if (position + kAhead / 2 < count_) {
        const int64_t ahead = entryAt(k, position + kAhead / 2);
        if (inRange(ahead)) __builtin_prefetch(base_ + recordStart(ahead));
      }
      const int64_t record = entryAt(k, position);
      if (!inRange(record)) return std::string("an index names a missing record");
      uint64_t& word = listed[k][static_cast<size_t>(record / 64)];
      const uint64_t bit = uint64_t{1} << (record % 64);
      if ((word & bit) != 0) {
        return std::string("its ") + kNames[k] + " lists record " + std::to_string(record) +
               " twice";
      }
      word |= bit;
      const LexRecordView view = recordView(record);
      if (position > 0 && compareKeys(kKinds[k], view, previous[k]) < 0) {
        return std::string("its ") + kNames[k] + " is out of order at " + std::to_string(position);
      }
      previous[k] = view;
    }
  }
  return std::nullopt;
}

IndexRange Lexicon::range(KeyKind kind, std::string_view key, bool prefix) const {
  if (key.empty() || count_ == 0) return {};
  if (kind == KeyKind::code) return codeRangeSearch(key, prefix);
  const int64_t lower = lowerBound(kind, key, 0, count_);
  // Most keys a query tries match nothing; in sorted keys the first one not below `key` then
  // does not match either, and the second search is left out.
  if (lower == count_ || compareAt(kind, lower, key, prefix) != 0) return {lower, lower};
  // The upper bound searches the whole index again rather than starting at `lower`, so an index
  // that is not sorted still gives a well-formed (if meaningless) range.
  return {lower, std::max(lower, upperBound(kind, key, prefix, 0, count_))};
}

IndexRange Lexicon::rangeWithin(KeyKind kind, std::string_view key, bool prefix,
                                IndexRange within) const {
  if (key.empty() || count_ == 0) return {};
  const int64_t lo = std::clamp<int64_t>(within.lower, 0, count_);
  const int64_t hi = std::clamp<int64_t>(within.upper, lo, count_);
  const int64_t lower = lowerBound(kind, key, lo, hi);
  if (lower == hi || compareAt(kind, lower, key, prefix) != 0) return {lower, lower};
  // open() checked every index is in order, so the matches run on from `lower`.
  return {lower, upperBound(kind, key, prefix, lower, hi)};
}

int64_t Lexicon::lowerBound(KeyKind kind, std::string_view key, int64_t lo, int64_t hi) const {
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (compareAt(kind, mid, key, false) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

int64_t Lexicon::upperBound(KeyKind kind, std::string_view key, bool prefix, int64_t lo,
                            int64_t hi) const {
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (compareAt(kind, mid, key, prefix) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::optional<size_t> Lexicon::abbrStartBit(std::string_view start) {
  if (start.empty() || start.size() > 4) return std::nullopt;
  size_t bit = 0;
  size_t below = 0;  // the bits of the shorter strings, which come first
  for (size_t length = 1; length < start.size(); ++length) below = below * 26 + 26;
  for (const char c : start) {
    if (c < 'a' || c > 'z') return std::nullopt;
    bit = bit * 26 + static_cast<size_t>(c - 'a');
  }
  return below + bit;
}

bool Lexicon::hasAbbrPrefix(std::string_view key) const {
  if (key.empty() || count_ == 0) return false;
  if (!abbrStartBits_.empty()) {
    // Initials that start with the key start with its first four letters as well.
    if (const auto bit = abbrStartBit(key.substr(0, std::min<size_t>(key.size(), 4)))) {
      if (((abbrStartBits_[*bit / 64] >> (*bit % 64)) & 1U) == 0) return false;
      if (key.size() <= 4) return true;
    }
  }
  // In sorted keys the first one not below `key` starts with it when any does.
  const int64_t first = lowerBound(KeyKind::abbr, key, 0, count_);
  return first < count_ && compareAt(KeyKind::abbr, first, key, true) == 0;
}

std::string_view Lexicon::codeAt(int64_t position) const {
  if (!inRange(position)) return {};
  const uint8_t* p = base_ + recordStart(position);
  return charsAt(p + 1, p[0]);
}

int64_t Lexicon::codeBound(int64_t lo, int64_t hi, std::string_view key, CodeBound bound) const {
  // Bounds found in an index that is not sorted need not be in order.
  hi = std::max(lo, hi);
  if (!codeHeads_.empty() && key.find('\0') == std::string_view::npos) {
    // Zero-padded heads order as the codes do, and a prefix search compares only the key's first
    // bytes of each. Below `a` every code (or its first key.size() bytes) is below the key; from
    // `b` on every one is above it; between them the heads are the key's.
    const size_t n = std::min<size_t>(key.size(), 8);
    const uint64_t mask =
        bound == CodeBound::prefixUpper && n < 8 ? ~(~uint64_t{0} >> (8 * n)) : ~uint64_t{0};
    const uint64_t head = headOf(key);
    const uint64_t* heads = codeHeads_.data();
    const uint64_t* a =
        std::partition_point(heads + lo, heads + hi, [&](uint64_t h) { return (h & mask) < head; });
    const uint64_t* b =
        std::partition_point(a, heads + hi, [&](uint64_t h) { return (h & mask) <= head; });
    // A key of up to eight bytes is all in its head, so the equal heads are codes equal to it
    // (or, for a prefix search, starting with it); only a lower bound of an eight-byte key needs
    // no more either, since every code that starts with it is not below it.
    if (key.size() < 8 || (key.size() == 8 && bound != CodeBound::upper)) {
      return (bound == CodeBound::lower ? a : b) - heads;
    }
    lo = a - heads;
    hi = b - heads;
  }
  // Compared in place as bytes (the same order as compareAt's).
  const auto before = [&](std::string_view code) {
    switch (bound) {
      case CodeBound::lower:
        return code < key;
      case CodeBound::upper:
        return code <= key;
      case CodeBound::prefixUpper:
        return code.substr(0, key.size()) <= key;
    }
    return false;
  };
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (before(codeAt(mid))) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

void Lexicon::indexCodes() {
  codeHeads_.resize(static_cast<size_t>(count_));
  fourLetterStarts_.assign(kFourLetterStarts / 64 + 1, 0);
  fifthLetters_.clear();
  abbrStartBits_.assign(kAbbrStartBits / 64 + 1, 0);
  codeTripleStart_.resize(kTripleSlots);
  // The key of each pair and triple slot, in slot order, which is also their byte order.
  const auto pairKey = [](size_t slot) {
    return std::array<char, 2>{static_cast<char>('a' + slot / 27),
                               static_cast<char>('a' + slot % 27)};
  };
  const auto tripleKey = [](size_t slot) {
    return std::array<char, 3>{static_cast<char>('a' + slot / 27 / 26),
                               static_cast<char>('a' + slot / 27 % 26),
                               static_cast<char>('a' + slot % 27)};
  };
  const auto view = [](const auto& key) { return std::string_view(key.data(), key.size()); };
  size_t nextPair = 0;
  size_t nextTriple = 0;
  std::optional<size_t> lastFour;
  bool headsHold = true;
  for (int64_t i = 0; i < count_; ++i) {
    const LexRecordView record = recordView(i);
    char initials[4] = {};
    size_t at = 0;
    for (size_t s = 0; s < record.syllableLengths.size() && s < std::size(initials); ++s) {
      initials[s] = record.code[at];
      at += record.syllableLengths[s];
      const auto bit = abbrStartBit(std::string_view(initials, s + 1));
      if (!bit) break;
      abbrStartBits_[*bit / 64] |= uint64_t{1} << (*bit % 64);
    }
    const std::string_view code = record.code;
    if (headsHold && code.find('\0') != std::string_view::npos) headsHold = false;
    if (headsHold) codeHeads_[static_cast<size_t>(i)] = headOf(code);
    // The codes ascend, so the codes that start with four letters come grouped by them, in the
    // order of their bits: each group's fifth letters are the next entry of fifthLetters_.
    if (const auto four = code.size() >= 4 ? fourLetterStart(code.substr(0, 4)) : std::nullopt) {
      fourLetterStarts_[*four / 64] |= uint64_t{1} << (*four % 64);
      if (four != lastFour) fifthLetters_.push_back(0);
      lastFour = four;
      if (code.size() >= 5 && code[4] >= 'a' && code[4] <= 'z') {
        fifthLetters_.back() |= uint32_t{1} << (code[4] - 'a');
      }
    }
    // The codes ascend (open() checked), so a slot's first code not below its key is the first
    // code reached that is not below it: one walk finds every slot's start, where a binary
    // search per slot would cost twenty thousand searches however small the lexicon.
    while (nextPair < kPairSlots && view(pairKey(nextPair)) <= code) {
      codePairStart_[nextPair++] = i;
    }
    while (nextTriple < kTripleSlots && view(tripleKey(nextTriple)) <= code) {
      codeTripleStart_[nextTriple++] = static_cast<uint32_t>(i);
    }
  }
  if (!headsHold) codeHeads_.clear();
  fourLetterRanks_.resize(fourLetterStarts_.size());
  uint32_t rank = 0;
  for (size_t word = 0; word < fourLetterStarts_.size(); ++word) {
    fourLetterRanks_[word] = rank;
    rank += static_cast<uint32_t>(std::popcount(fourLetterStarts_[word]));
  }
  std::fill(codePairStart_.begin() + static_cast<ptrdiff_t>(nextPair), codePairStart_.end(),
            count_);
  std::fill(codeTripleStart_.begin() + static_cast<ptrdiff_t>(nextTriple), codeTripleStart_.end(),
            static_cast<uint32_t>(count_));
}

std::pair<int64_t, int64_t> Lexicon::codeSpan(std::string_view key) const {
  const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
  if (key.size() >= 3 && letter(key[0]) && letter(key[1]) && letter(key[2])) {
    const auto slot =
        static_cast<size_t>(((key[0] - 'a') * 26 + (key[1] - 'a')) * 27 + (key[2] - 'a'));
    return {int64_t{codeTripleStart_[slot]}, int64_t{codeTripleStart_[slot + 1]}};
  }
  if (key.size() >= 2 && letter(key[0]) && letter(key[1])) {
    const auto slot = static_cast<size_t>((key[0] - 'a') * 27 + (key[1] - 'a'));
    return {codePairStart_[slot], codePairStart_[slot + 1]};
  }
  return {0, count_};
}

IndexRange Lexicon::codeRangeSearch(std::string_view key, bool prefix) const {
  // Past the codes sharing the key's first two or three letters none can equal it or start with
  // it, and the first code not below it is the first of the next group.
  const auto [lo, hi] = codeSpan(key);
  const int64_t lower = codeBound(lo, hi, key, CodeBound::lower);
  const int64_t upper =
      codeBound(lower, hi, key, prefix ? CodeBound::prefixUpper : CodeBound::upper);
  return {lower, upper};
}

std::optional<size_t> Lexicon::fourLetterStart(std::string_view start) {
  if (start.size() != 4) return std::nullopt;
  size_t bit = 0;
  for (const char c : start) {
    if (c < 'a' || c > 'z') return std::nullopt;
    bit = bit * 26 + static_cast<size_t>(c - 'a');
  }
  return bit;
}

bool Lexicon::hasCodePrefix(std::string_view key) const {
  if (key.empty() || count_ == 0) return false;
  if (key.size() >= 4 && !fourLetterStarts_.empty()) {
    // A code that starts with the key starts with its first four letters as well, and most keys
    // a typo pass tries already fail on them; the rest are asked about their fifth letter.
    if (const auto four = fourLetterStart(key.substr(0, 4))) {
      const uint64_t word = fourLetterStarts_[*four / 64];
      const uint64_t bit = uint64_t{1} << (*four % 64);
      if ((word & bit) == 0) return false;
      if (key.size() == 4) return true;
      if (key[4] >= 'a' && key[4] <= 'z') {
        const uint32_t fifth =
            fifthLetters_[fourLetterRanks_[*four / 64] + std::popcount(word & (bit - 1))];
        if (((fifth >> (key[4] - 'a')) & 1U) == 0) return false;
        if (key.size() == 5) return true;
      }
    }
  }
  // In sorted keys the first one not below `key` starts with it when any does; past the codes
  // sharing its first two or three letters none can.
  auto [lo, hi] = codeSpan(key);
  if (!codeHeads_.empty() && key.find('\0') == std::string_view::npos) {
    // The first code whose first bytes (up to eight) are not below the key's starts with them
    // when any does, and no record needs reading to find it. A key of up to eight bytes is all in
    // its head; for a longer one only the codes that share its head need reading.
    const size_t n = std::min<size_t>(key.size(), 8);
    const uint64_t mask = n < 8 ? ~(~uint64_t{0} >> (8 * n)) : ~uint64_t{0};
    const uint64_t head = headOf(key);
    const uint64_t* heads = codeHeads_.data();
    const uint64_t* first = std::partition_point(heads + lo, heads + std::max(lo, hi),
                                                 [&](uint64_t h) { return (h & mask) < head; });
    if (first >= heads + hi || (*first & mask) != head) return false;
    if (key.size() <= 8) return true;
    lo = first - heads;
  }
  const int64_t first = codeBound(lo, hi, key, CodeBound::lower);
  return first < hi && codeAt(first).starts_with(key);
}

}  // namespace torvik

size_t std::hash<torvik::LexEntry>::operator()(const torvik::LexEntry& e) const noexcept {
  size_t h = std::hash<std::string>{}(e.word);
  const auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(e.syllables.size());
  for (const auto& s : e.syllables) mix(std::hash<std::string>{}(s));
  mix(std::hash<int64_t>{}(e.weight));
  return h;
}
