#include "IMECore/Auxiliary/TableLines.h"

#include <algorithm>
#include <limits>
#include <string>

#include "IMECore/Lexicon/ResourceLog.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

constexpr size_t kMaxTableBytes = static_cast<size_t>(std::numeric_limits<int32_t>::max());

// Why a table file's bytes cannot be searched, if they cannot: a lookup binary-searches the keys,
// so a file that is not text, has a line without a key and TAB, or whose keys are out of order
// (a zeroed, cut or overwritten file) would answer wrongly without any other sign.
std::optional<std::string> tableFault(std::string_view bytes, const std::vector<int32_t>& starts) {
  if (!text::isValidUtf8(bytes)) return "not UTF-8 text";
  std::string_view previous;
  for (size_t line = 0; line < starts.size(); ++line) {
    const size_t start = static_cast<size_t>(starts[line]);
    // A line ends where the next starts, less its line feed; the last may end without one.
    size_t end = line + 1 < starts.size() ? static_cast<size_t>(starts[line + 1]) - 1 : bytes.size();
    if (line + 1 == starts.size() && end > start && bytes[end - 1] == '\n') --end;
    const std::string_view row = bytes.substr(start, end - start);
    const size_t tab = row.find('\t');
    if (tab == std::string_view::npos) {
      return "line " + std::to_string(line + 1) + " has no key and TAB";
    }
    // Unsigned byte order, the order compareLine searches in.
    const std::string_view key = row.substr(0, tab);
    if (line > 0 && std::lexicographical_compare(
                        key.begin(), key.end(), previous.begin(), previous.end(),
                        [](char a, char b) {
                          return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
                        })) {
      return "keys out of order at line " + std::to_string(line + 1);
    }
    previous = key;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<int32_t>> tableLineStarts(std::string_view bytes, size_t capacity) {
  // Refusing large files keeps every offset (and offset + 1) inside int32_t.
  if (bytes.size() > kMaxTableBytes) return std::nullopt;
  std::vector<int32_t> starts;
  starts.reserve(capacity > 0 ? capacity : 1);
  starts.push_back(0);
  const size_t n = bytes.size();
  for (size_t i = bytes.find('\n'); i != std::string_view::npos; i = bytes.find('\n', i + 1)) {
    if (i + 1 < n) starts.push_back(static_cast<int32_t>(i + 1));
  }
  return starts;
}

std::optional<SortedLineTable> SortedLineTable::open(const std::filesystem::path& path,
                                                     size_t capacity) {
  if (auto mapping = ResourceFile::map(path)) {
    const std::string_view bytes(reinterpret_cast<const char*>(mapping->base), mapping->count);
    auto starts = tableLineStarts(bytes, capacity);
    if (!starts) {
      ResourceLog::refused(path, "2 GiB or larger");
      return std::nullopt;
    }
    if (const auto fault = tableFault(bytes, *starts)) {
      ResourceLog::refused(path, *fault);
      return std::nullopt;
    }
    return SortedLineTable(std::move(mapping), {}, std::move(*starts));
  }
  // An empty file cannot be mapped but is still a (one-line) table.
  auto bytes = ResourceFile::data(path);
  if (!bytes) {
    if (const auto reason = ResourceLog::unmappableReason(path); reason && *reason != "empty") {
      ResourceLog::refused(path, *reason);
    }
    return std::nullopt;
  }
  return fromBytes(*bytes, capacity);
}

std::optional<SortedLineTable> SortedLineTable::fromBytes(std::string_view bytes, size_t capacity) {
  auto starts = tableLineStarts(bytes, capacity);
  if (!starts) return std::nullopt;
  return SortedLineTable(nullptr, std::vector<char>(bytes.begin(), bytes.end()),
                         std::move(*starts));
}

std::string_view SortedLineTable::data() const {
  if (mapping_) return {reinterpret_cast<const char*>(mapping_->base), mapping_->count};
  return {owned_.data(), owned_.size()};
}

int SortedLineTable::compareLine(size_t line, std::string_view key, KeyEnd keyEnd) const {
  const std::string_view bytes = data();
  size_t i = static_cast<size_t>(lineStarts_[line]);
  size_t k = 0;
  for (;; ++i, ++k) {
    const bool lineDone = i >= bytes.size() || bytes[i] == '\t' ||
                          (keyEnd == KeyEnd::tabOrLineFeed && bytes[i] == '\n');
    const bool keyDone = k >= key.size();
    if (lineDone || keyDone) {
      if (lineDone && keyDone) return 0;
      return lineDone ? -1 : 1;
    }
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(key[k]);
    if (a != b) return a < b ? -1 : 1;
  }
}

std::optional<size_t> SortedLineTable::firstLine(std::string_view key, KeyEnd keyEnd) const {
  size_t lo = 0;
  size_t hi = lineStarts_.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (compareLine(mid, key, keyEnd) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < lineStarts_.size() && compareLine(lo, key, keyEnd) == 0) return lo;
  return std::nullopt;
}

std::string_view SortedLineTable::field(size_t line, size_t k) const {
  const std::string_view bytes = data();
  size_t i = static_cast<size_t>(lineStarts_[line]);
  for (size_t tabs = 0; tabs < k; ++tabs) {
    while (i < bytes.size() && bytes[i] != '\t' && bytes[i] != '\n') ++i;
    if (i >= bytes.size() || bytes[i] != '\t') return {};
    ++i;
  }
  size_t end = i;
  while (end < bytes.size() && bytes[end] != '\t' && bytes[end] != '\n') ++end;
  return bytes.substr(i, end - i);
}

std::string_view SortedLineTable::restAfterFirstTab(size_t line) const {
  const std::string_view bytes = data();
  const size_t tab = bytes.find('\t', static_cast<size_t>(lineStarts_[line]));
  if (tab == std::string_view::npos) return {};
  const size_t start = tab + 1;
  size_t end = bytes.find('\n', start);
  if (end == std::string_view::npos) end = bytes.size();
  return bytes.substr(start, end - start);
}

}  // namespace torvik
