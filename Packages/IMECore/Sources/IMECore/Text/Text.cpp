#include "IMECore/Text/Text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <charconv>
#include <cstring>
#include <memory>

namespace torvik::text {
namespace {

// Decodes one scalar at `i`. On an ill-formed sequence returns U+FFFD and advances past the
// maximal subpart, as the Unicode standard recommends, so every decoder here agrees.
char32_t decodeAt(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int need = 0;
  char32_t c = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return kReplacement;
  }
  size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) {
      i = j;
      return kReplacement;
    }
    const auto b = static_cast<unsigned char>(s[j]);
    if (b < lo || b > hi) {
      i = j;
      return kReplacement;
    }
    lo = 0x80;
    hi = 0xBF;
    c = (c << 6) | (b & 0x3F);
  }
  i = j;
  return c;
}

bool isAscii(std::string_view s) {
  for (char ch : s) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

icu::UnicodeString toIcu(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Scalars that always form a cluster of their own whatever surrounds them: no grapheme rule joins
// them to a neighbour (they are not Extend, SpacingMark, Prepend, ZWJ, Regional Indicator, Hangul
// jamo or CR). Text made only of these, which is nearly all pinyin and Chinese text, is split
// scalar by scalar without ICU.
bool isStandaloneScalar(char32_t c) {
  return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t' || (c >= 0x3000 && c <= 0x3029) ||
         (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xFF01 && c <= 0xFF5E);
}

// Decodes the scalar at `i`, moving `i` past it, and says whether it is standalone (an ill-formed
// byte decodes to U+FFFD, which is not).
bool standaloneAt(std::string_view text, size_t& i) {
  const size_t before = i;
  const char32_t c = decodeAt(text, i);
  return isStandaloneScalar(c) && i > before;
}

// One break iterator per thread: creating one costs far more than using it.
icu::BreakIterator* threadCharacterIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) it.reset();
    return it;
  }();
  return iterator.get();
}

// Byte offsets where grapheme clusters begin, plus text.size() at the end.
std::vector<size_t> characterBoundaries(std::string_view text) {
  std::vector<size_t> bounds;
  if (text.empty()) {
    bounds.push_back(0);
    return bounds;
  }
  if (isAscii(text)) {
    // ASCII clusters are single bytes except CR LF.
    for (size_t i = 0; i < text.size(); ++i) {
      if (i > 0 && text[i] == '\n' && text[i - 1] == '\r') continue;
      bounds.push_back(i);
    }
    bounds.push_back(text.size());
    return bounds;
  }
  std::vector<size_t> scalarStarts;  // byte offset in `text` of each scalar
  bool allStandalone = true;
  for (size_t i = 0; i < text.size();) {
    scalarStarts.push_back(i);
    // Every scalar is decoded, for its start, even once one is not standalone.
    allStandalone = standaloneAt(text, i) && allStandalone;
  }
  if (allStandalone) {
    scalarStarts.push_back(text.size());
    return scalarStarts;
  }
  icu::BreakIterator* it = threadCharacterIterator();
  if (it == nullptr) {
    scalarStarts.push_back(text.size());
    return scalarStarts;
  }
  // Offsets are computed on well-formed text; when the input was ill-formed they are mapped back
  // by scalar index so callers still slice their own bytes.
  const icu::UnicodeString u = toIcu(isValidUtf8(text) ? std::string(text) : decodeLossy(text));
  it->setText(u);
  int32_t u16 = 0;
  size_t scalarIndex = 0;
  for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) {
    while (u16 < b) {
      u16 += U16_IS_LEAD(u.charAt(u16)) && u16 + 1 < u.length() ? 2 : 1;
      ++scalarIndex;
    }
    bounds.push_back(scalarIndex < scalarStarts.size() ? scalarStarts[scalarIndex] : text.size());
  }
  if (bounds.empty() || bounds.back() != text.size()) bounds.push_back(text.size());
  return bounds;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  // Every resource table passes through here when it is opened, so runs of ASCII (pinyin, digits,
  // field separators) are skipped eight bytes at a time and only the rest is decoded.
  const auto eightAscii = [bytes](size_t at) {
    if (at + 8 > bytes.size()) return false;
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, 8);
    return (word & 0x8080808080808080ull) == 0;
  };
  for (size_t i = 0; i < bytes.size();) {
    if (eightAscii(i)) {
      i += 8;
      continue;
    }
    const size_t before = i;
    const char32_t c = decodeAt(bytes, i);
    if (c == kReplacement) {
      // A literal U+FFFD in the text is three valid bytes.
      if (i - before != 3 || bytes.substr(before, 3) != "\xEF\xBF\xBD") return false;
    }
  }
  return true;
}

std::string decodeLossy(std::string_view bytes) {
  // Nearly every text is well formed, and then the copy is the answer: a literal U+FFFD would be
  // written back as the same three bytes.
  if (isValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t before = i;
    const char32_t c = decodeAt(bytes, i);
    if (c == kReplacement) {
      appendUtf8(out, kReplacement);
    } else {
      out.append(bytes.substr(before, i - before));
    }
  }
  return out;
}

std::u32string scalars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) out.push_back(decodeAt(text, i));
  return out;
}

char32_t firstScalar(std::string_view text) {
  if (text.empty()) return 0;
  size_t i = 0;
  return decodeAt(text, i);
}

void appendUtf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) appendUtf8(out, c);
  return out;
}

std::vector<std::string> characters(std::string_view text) {
  // Most texts asked about are Chinese words or pinyin: split straight into their scalars, without
  // the boundary list, when no cluster rule can join two of them.
  std::vector<std::string> out;
  out.reserve(text.size() / 3 + 1);
  bool allStandalone = true;
  for (size_t i = 0; i < text.size() && allStandalone;) {
    const size_t before = i;
    allStandalone = standaloneAt(text, i);
    out.emplace_back(text.substr(before, i - before));
  }
  if (allStandalone) return out;
  out.clear();
  const auto bounds = characterBoundaries(text);
  out.reserve(bounds.size());
  for (size_t k = 0; k + 1 < bounds.size(); ++k) {
    out.emplace_back(text.substr(bounds[k], bounds[k + 1] - bounds[k]));
  }
  return out;
}

size_t characterCount(std::string_view text) {
  if (text.empty()) return 0;
  size_t count = 0;
  bool allStandalone = true;
  for (size_t i = 0; i < text.size() && allStandalone; ++count)
    allStandalone = standaloneAt(text, i);
  if (allStandalone) return count;
  return characterBoundaries(text).size() - 1;
}

std::string characterPrefix(std::string_view text, int64_t n) {
  if (n <= 0) return {};
  const auto bounds = characterBoundaries(text);
  const size_t count = bounds.size() - 1;
  if (static_cast<uint64_t>(n) >= count) return std::string(text);
  return std::string(text.substr(0, bounds[static_cast<size_t>(n)]));
}

std::string characterSuffix(std::string_view text, int64_t n) {
  if (n <= 0) return {};
  const auto bounds = characterBoundaries(text);
  const size_t count = bounds.size() - 1;
  if (static_cast<uint64_t>(n) >= count) return std::string(text);
  return std::string(text.substr(bounds[count - static_cast<size_t>(n)]));
}

size_t utf16Length(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size();) n += decodeAt(text, i) >= 0x10000 ? 2 : 1;
  return n;
}

size_t utf16Offset(std::string_view text, size_t byteOff) {
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    size_t next = i;
    const char32_t c = decodeAt(text, next);
    if (next > byteOff) break;
    n += c >= 0x10000 ? 2 : 1;
    i = next;
  }
  return n;
}

size_t byteOffset(std::string_view text, size_t u16) {
  size_t n = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t next = i;
    const char32_t c = decodeAt(text, next);
    const size_t width = c >= 0x10000 ? 2 : 1;
    if (n + width > u16) break;
    n += width;
    i = next;
  }
  return i;
}

bool isHanScalar(char32_t c) { return c >= 0x3400 && c <= 0x9FFF; }

bool isHan(std::string_view character) { return isHanScalar(firstScalar(character)); }

bool isLetter(std::string_view character) {
  const char32_t c = firstScalar(character);
  return c != 0 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool isNumber(std::string_view character) {
  const char32_t c = firstScalar(character);
  return c != 0 && u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isNewlineScalar(char32_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

bool isWhitespaceScalar(char32_t c) {
  if (isNewlineScalar(c)) return false;
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

template <typename Pred>
std::string_view trimBy(std::string_view text, Pred drop) {
  size_t start = 0;
  while (start < text.size()) {
    size_t next = start;
    if (!drop(decodeAt(text, next))) break;
    start = next;
  }
  size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last scalar.
    size_t s = end - 1;
    while (s > start && (static_cast<unsigned char>(text[s]) & 0xC0) == 0x80 && end - s < 4) --s;
    size_t probe = s;
    const char32_t c = decodeAt(text, probe);
    if (probe != end || !drop(c)) break;
    end = s;
  }
  return text.substr(start, end - start);
}

}  // namespace

std::string_view trimWhitespace(std::string_view text) { return trimBy(text, isWhitespaceScalar); }

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  return trimBy(text, [](char32_t c) { return isWhitespaceScalar(c) || isNewlineScalar(c); });
}

std::string_view trimSpacesAndTabs(std::string_view text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  return text.substr(a, b - a);
}

std::vector<std::string_view> splitLinesAtLF(std::string_view text, bool keepEmpty) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r')) continue;
    if (keepEmpty || i > start) out.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  if (keepEmpty || start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::vector<std::string_view> splitLines(std::string_view text, bool keepEmpty) {
  std::vector<std::string_view> out;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t next = i;
    const char32_t c = decodeAt(text, next);
    if (isNewlineScalar(c)) {
      if (keepEmpty || i > start) out.push_back(text.substr(start, i - start));
      if (c == '\r' && next < text.size() && text[next] == '\n') ++next;
      start = next;
    }
    i = next;
  }
  if (keepEmpty || start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::vector<std::string_view> split(std::string_view text, char separator, bool keepEmpty) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      if (keepEmpty || i > start) out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::string lowercased(std::string_view text) {
  if (isAscii(text)) return asciiLowercased(text);
  icu::UnicodeString u = toIcu(isValidUtf8(text) ? text : std::string_view(decodeLossy(text)));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string asciiLowercased(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

std::string asciiUppercased(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

std::optional<int64_t> parseInt(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace torvik::text
