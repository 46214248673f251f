#include "IMECore/Wubi/WubiTable.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "IMECore/Lexicon/LittleEndian.h"
#include "IMECore/Lexicon/ResourceLog.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

constexpr char kMagic[] = "WBT1";
constexpr int64_t kHeaderSize = 28;

std::string_view bytesAt(const uint8_t* base, int64_t from, int64_t to) {
  return std::string_view(reinterpret_cast<const char*>(base + from),
                          static_cast<size_t>(to - from));
}

// Position of the first TAB or LF in [from, to), or `to` when there is none.
int64_t fieldEnd(const uint8_t* base, int64_t from, int64_t to) {
  for (int64_t p = from; p < to; ++p) {
    if (base[p] == '\t' || base[p] == '\n') return p;
  }
  return to;
}

// Position of the first LF in [from, to), or `to` when there is none.
int64_t lineEnd(const uint8_t* base, int64_t from, int64_t to) {
  const void* lf = std::memchr(base + from, '\n', static_cast<size_t>(to - from));
  return lf ? static_cast<const uint8_t*>(lf) - base : to;
}

// True when `count` u32 entries starting at `offset` lie inside `size` bytes. Both operands are
// below 2^32, so the 64-bit arithmetic cannot overflow.
bool tableFits(int64_t offset, int64_t count, int64_t size) { return offset + 4 * count <= size; }

// The row starts of a table, each checked to lie inside the file with its first field ended by a
// TAB and the row by an LF; the first fields (code or text) in order. None when a row breaks that.
std::optional<std::vector<std::string_view>> rowKeys(const uint8_t* base, int64_t size,
                                                     int64_t offIndex, int64_t offArea,
                                                     int64_t count) {
  std::vector<std::string_view> keys;
  keys.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    const int64_t start = offArea + int64_t{u32At(base + offIndex + 4 * i)};
    if (start >= size) return std::nullopt;
    const int64_t tab = fieldEnd(base, start, size);
    if (tab == size || base[tab] != '\t') return std::nullopt;
    if (lineEnd(base, tab + 1, size) == size) return std::nullopt;
    keys.push_back(bytesAt(base, start, tab));
  }
  return keys;
}

// The first `n` letters of a code: bytes for ASCII codes, characters otherwise.
std::string leadingLetters(std::string_view code, int64_t n) {
  const bool ascii = std::all_of(code.begin(), code.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return text::characterPrefix(code, n);
  return std::string(code.substr(0, static_cast<size_t>(std::min<int64_t>(n, code.size()))));
}

}  // namespace

WubiTable::WubiTable(Private, std::shared_ptr<const ResourceFile::Mapping> mapping, int64_t count,
                     int64_t offIndex, int64_t offText, int64_t revCount, int64_t offRevIndex,
                     int64_t offRevText)
    : count_(count),
      mapping_(std::move(mapping)),
      base_(mapping_->base),
      size_(static_cast<int64_t>(mapping_->count)),
      offIndex_(offIndex),
      offText_(offText),
      revCount_(revCount),
      offRevIndex_(offRevIndex),
      offRevText_(offRevText) {}

std::shared_ptr<const WubiTable> WubiTable::open(const std::filesystem::path& url) {
  const auto refuse = [&url](std::string_view reason) -> std::shared_ptr<const WubiTable> {
    ResourceLog::refused(url, reason);
    return nullptr;
  };
  auto mapping = ResourceFile::map(url);
  if (!mapping) {
    ResourceLog::unmappable(url);
    return nullptr;
  }
  const uint8_t* base = mapping->base;
  const auto size = static_cast<int64_t>(mapping->count);
  if (size <= kHeaderSize) return refuse("shorter than its header");
  if (std::memcmp(base, kMagic, 4) != 0) return refuse("not a Wubi table (wrong magic)");

  const int64_t count = u32At(base + 4);
  const int64_t offIndex = u32At(base + 8);
  const int64_t offText = u32At(base + 12);
  const int64_t revCount = u32At(base + 16);
  const int64_t offRevIndex = u32At(base + 20);
  const int64_t offRevText = u32At(base + 24);
  // A table without forward rows types nothing: a zero count is a damaged one. An empty reverse
  // table has its text area where its index starts; text after an empty index means its count
  // was damaged.
  if (count == 0) return refuse("no forward rows (count 0)");
  if (revCount == 0 && offRevText > offRevIndex) return refuse("reverse count 0 but rows follow");
  if (!tableFits(offIndex, count, size) || !tableFits(offRevIndex, revCount, size)) {
    return refuse("a table runs past the end of the file");
  }
  // Offsets into the header or into the other row index are damaged ones, whatever the rows they
  // happen to point at look like.
  if (offIndex < kHeaderSize || offText < kHeaderSize ||
      (revCount > 0 && (offRevIndex < kHeaderSize || offRevText < kHeaderSize))) {
    return refuse("a table overlaps the header");
  }
  if (revCount > 0 && offIndex < offRevIndex + 4 * revCount && offRevIndex < offIndex + 4 * count) {
    return refuse("its two row indexes overlap");
  }

  // Binary searches assume the order, so a table out of order is refused rather than searched.
  const auto codes = rowKeys(base, size, offIndex, offText, count);
  if (!codes) return refuse("a forward row is damaged");
  if (!std::is_sorted(codes->begin(), codes->end())) return refuse("forward rows out of order");
  const auto texts = rowKeys(base, size, offRevIndex, offRevText, revCount);
  if (!texts) return refuse("a reverse row is damaged");
  for (size_t i = 1; i < texts->size(); ++i) {
    if ((*texts)[i - 1] >= (*texts)[i]) return refuse("reverse rows out of order or repeated");
  }

  return std::make_shared<const WubiTable>(Private{}, std::move(mapping), count, offIndex, offText,
                                           revCount, offRevIndex, offRevText);
}

int64_t WubiTable::rowStart(int64_t row) const {
  return offText_ + int64_t{u32At(base_ + offIndex_ + 4 * row)};
}

int64_t WubiTable::revRowStart(int64_t row) const {
  return offRevText_ + int64_t{u32At(base_ + offRevIndex_ + 4 * row)};
}

std::string_view WubiTable::codeView(int64_t row) const {
  const int64_t start = rowStart(row);
  return bytesAt(base_, start, fieldEnd(base_, start, size_));
}

int64_t WubiTable::weightOf(int64_t row) const {
  const int64_t start = rowStart(row);
  const int64_t codeEnd = fieldEnd(base_, start, size_);
  if (codeEnd == size_ || base_[codeEnd] != '\t') return 0;
  const int64_t textEnd = fieldEnd(base_, codeEnd + 1, size_);
  if (textEnd == size_ || base_[textEnd] != '\t') return 0;
  const int64_t weightEnd = fieldEnd(base_, textEnd + 1, size_);
  return text::parseInt(bytesAt(base_, textEnd + 1, weightEnd)).value_or(0);
}

int WubiTable::compare(int64_t row, std::string_view key) const {
  const std::string_view code = codeView(row);
  for (size_t j = 0; j < key.size(); ++j) {
    if (j == code.size()) return -1;
    const auto a = static_cast<unsigned char>(code[j]);
    const auto b = static_cast<unsigned char>(key[j]);
    if (a != b) return int{a} - int{b};
  }
  return 0;
}

WubiTable::RowRange WubiTable::range(std::string_view code) const {
  int64_t lo = 0;
  int64_t hi = count_;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (compare(mid, code) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const int64_t lower = lo;
  hi = count_;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (compare(mid, code) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return {lower, lo};
}

std::optional<WubiTable::Entry> WubiTable::entry(int64_t row) const {
  if (row < 0 || row >= count_) return std::nullopt;
  std::string_view fields[3];
  int n = 0;
  int64_t p = rowStart(row);
  while (n < 3) {
    const int64_t end = fieldEnd(base_, p, size_);
    fields[n++] = bytesAt(base_, p, end);
    if (end == size_ || base_[end] == '\n') break;
    p = end + 1;
  }
  Entry e;
  e.code = text::decodeLossy(fields[0]);
  if (n > 1) e.text = text::decodeLossy(fields[1]);
  if (n > 2) e.weight = text::parseInt(fields[2]).value_or(0);
  return e;
}

std::vector<WubiTable::Entry> WubiTable::exact(std::string_view code) const {
  std::vector<Entry> out;
  const RowRange r = range(code);
  // Shorter codes sort first, so the rows equal to the code lead the prefix range.
  for (int64_t row = r.lower; row < r.upper && codeView(row).size() == code.size(); ++row) {
    if (auto e = entry(row)) out.push_back(std::move(*e));
  }
  return out;
}

std::vector<WubiTable::Entry> WubiTable::completions(std::string_view code, int64_t limit,
                                                     int64_t scanLimit) const {
  if (limit < 1 || scanLimit < 1) return {};
  const RowRange r = range(code);
  const int64_t end = scanLimit < r.size() ? r.lower + scanLimit : r.upper;

  struct Kept {
    int64_t row;
    int64_t weight;
  };
  std::vector<Kept> kept;
  for (int64_t row = r.lower; row < end; ++row) {
    if (codeView(row).size() <= code.size()) continue;
    const int64_t weight = weightOf(row);
    if (static_cast<int64_t>(kept.size()) >= limit && weight <= kept.back().weight) continue;
    // Before the first lighter entry, so equal weights keep file order.
    const auto at =
        std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.weight < weight; });
    kept.insert(at, {row, weight});
    if (static_cast<int64_t>(kept.size()) > limit) kept.pop_back();
  }

  std::vector<Entry> out;
  out.reserve(kept.size());
  for (const Kept& k : kept) {
    if (auto e = entry(k.row)) out.push_back(std::move(*e));
  }
  return out;
}

std::optional<std::string> WubiTable::fullCode(std::string_view text) const {
  int64_t lo = 0;
  int64_t hi = revCount_;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    const int64_t start = revRowStart(mid);
    const int64_t tab = fieldEnd(base_, start, size_);
    // string_view compares bytes as unsigned char, a proper prefix first.
    const int c = bytesAt(base_, start, tab).compare(text);
    if (c == 0) {
      if (tab == size_ || base_[tab] != '\t') return std::nullopt;
      return text::decodeLossy(bytesAt(base_, tab + 1, lineEnd(base_, tab + 1, size_)));
    }
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::nullopt;
}

std::optional<std::string> WubiTable::code(std::string_view text) const {
  const std::vector<std::string> characters = text::characters(text);
  if (characters.empty()) return std::nullopt;
  std::vector<std::string> codes;
  codes.reserve(characters.size());
  for (const auto& c : characters) {
    auto full = fullCode(c);
    if (!full) return std::nullopt;
    codes.push_back(std::move(*full));
  }
  switch (codes.size()) {
    case 1:
      return codes[0];
    case 2:
      return leadingLetters(codes[0], 2) + leadingLetters(codes[1], 2);
    case 3:
      return leadingLetters(codes[0], 1) + leadingLetters(codes[1], 1) +
             leadingLetters(codes[2], 2);
    default:
      return leadingLetters(codes[0], 1) + leadingLetters(codes[1], 1) +
             leadingLetters(codes[2], 1) + leadingLetters(codes.back(), 1);
  }
}

}  // namespace torvik
