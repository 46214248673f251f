#include "IMECore/Import/ForeignIMEImport.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

constexpr std::string_view kTimeKeyPrefix = "!v2u!";
constexpr std::string_view kWordKeyPrefix = "!u_d_v_p!";
// WeType stores every value byte raised by this much.
constexpr uint8_t kValueShift = 6;

uint8_t unshifted(char stored) {
  return static_cast<uint8_t>(static_cast<uint8_t>(stored) - kValueShift);
}

// The whole-number value of a character that is one scalar ("3", "３", "③"), or none.
std::optional<double> wholeNumberValue(std::string_view character) {
  const std::u32string scalars = text::scalars(character);
  if (scalars.size() != 1) return std::nullopt;
  const double value = u_getNumericValue(static_cast<UChar32>(scalars.front()));
  if (value == U_NO_NUMERIC_VALUE || !std::isfinite(value) || std::trunc(value) != value) {
    return std::nullopt;
  }
  return value;
}

double laterTime(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

}  // namespace

// ---- Simplified Pinyin rows --------------------------------------------------------------------

std::string ForeignIMEImport::utf16LittleEndianText(std::optional<std::string_view> bytes) {
  if (!bytes || bytes->size() % 2 != 0) return {};
  const std::string_view data = *bytes;
  const size_t units = data.size() / 2;
  const auto unit = [data](size_t i) -> char32_t {
    return static_cast<char32_t>(static_cast<uint8_t>(data[2 * i])) |
           static_cast<char32_t>(static_cast<uint8_t>(data[2 * i + 1])) << 8;
  };
  std::string out;
  out.reserve(data.size() + data.size() / 2);
  for (size_t i = 0; i < units; ++i) {
    char32_t c = unit(i);
    if (c >= 0xDC00 && c <= 0xDFFF) return {};
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= units) return {};
      const char32_t low = unit(i + 1);
      if (low < 0xDC00 || low > 0xDFFF) return {};
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    text::appendUtf8(out, c);
  }
  return out;
}

std::optional<ImportedWord> ForeignIMEImport::appleWord(std::string_view reading,
                                                        std::string_view surface,
                                                        std::string_view syllableLengths,
                                                        double now) {
  if (!text::isValidUtf8(reading) || !text::isValidUtf8(syllableLengths)) return std::nullopt;
  const std::vector<std::string> letters = text::characters(reading);
  std::vector<std::string> syllables;
  size_t consumed = 0;
  for (const auto& character : text::characters(syllableLengths)) {
    const auto length = wholeNumberValue(character);
    if (!length || *length < 1) return std::nullopt;
    // Compared as doubles: a value such as 10000 or 10^12 must not be narrowed before the check.
    if (*length > static_cast<double>(letters.size() - consumed)) return std::nullopt;
    const auto take = static_cast<size_t>(*length);
    std::string syllable;
    for (size_t i = consumed; i < consumed + take; ++i) syllable += letters[i];
    syllables.push_back(std::move(syllable));
    consumed += take;
  }
  if (consumed != letters.size()) return std::nullopt;
  return accept(surface, syllables, 1, std::nullopt, now);
}

std::optional<ImportedWord> ForeignIMEImport::appleWord(const AppleRow& row, double now) {
  return appleWord(utf16LittleEndianText(row.reading), utf16LittleEndianText(row.surface),
                   utf16LittleEndianText(row.syllables), now);
}

// ---- WeType store ------------------------------------------------------------------------------

std::expected<std::vector<ImportedWord>, LevelDBReader::Error> ForeignIMEImport::weTypeWords(
    const std::filesystem::path& levelDB, double now) {
  auto entries = LevelDBReader::read(levelDB);
  if (!entries) return std::unexpected(std::move(entries.error()));
  return weTypeWords(*entries, now);
}

std::vector<ImportedWord> ForeignIMEImport::weTypeWords(const LevelDBReader::Pairs& entries,
                                                        double now) {
  std::unordered_map<std::string_view, double> lastUse;
  for (const auto& [key, value] : entries) {
    if (!key.starts_with(kTimeKeyPrefix)) continue;
    const std::string_view reading = std::string_view(key).substr(kTimeKeyPrefix.size());
    if (!text::isValidUtf8(reading) || value.size() < 11) continue;
    uint32_t seconds = 0;
    for (size_t i = 0; i < 4; ++i) seconds |= uint32_t{unshifted(value[7 + i])} << (8 * i);
    lastUse[reading] = seconds;
  }

  std::vector<ImportedWord> words;
  for (const auto& [key, value] : entries) {
    if (!key.starts_with(kWordKeyPrefix)) continue;
    const std::string_view rest = std::string_view(key).substr(kWordKeyPrefix.size());
    const size_t separator = rest.find('\x01');
    if (separator == std::string_view::npos) continue;
    const std::string_view reading = rest.substr(0, separator);
    const std::string_view word = rest.substr(separator + 1);
    if (!text::isValidUtf8(reading) || !text::isValidUtf8(word) || value.size() < 2) continue;
    const int64_t count = unshifted(value[1]);
    std::vector<std::string> syllables;
    for (const auto piece : text::split(reading, ',', /*keepEmpty=*/false)) {
      syllables.emplace_back(piece);
    }
    std::optional<double> time;
    if (const auto found = lastUse.find(reading); found != lastUse.end()) time = found->second;
    if (auto accepted = accept(word, syllables, count, time, now)) {
      words.push_back(std::move(*accepted));
    }
  }
  return words;
}

// ---- Merging sources ---------------------------------------------------------------------------

std::vector<ImportedWord> ForeignIMEImport::merge(
    std::span<const std::vector<ImportedWord>> lists) {
  std::vector<ImportedWord> merged;
  std::unordered_map<std::string, size_t> indexByKey;
  for (const auto& list : lists) {
    for (const auto& word : list) {
      std::string key = word.word + "|";
      for (size_t i = 0; i < word.syllables.size(); ++i) {
        if (i > 0) key += ' ';
        key += word.syllables[i];
      }
      const auto [found, isNew] = indexByKey.try_emplace(std::move(key), merged.size());
      if (isNew) {
        merged.push_back(word);
        continue;
      }
      ImportedWord& stored = merged[found->second];
      stored.count = std::max(stored.count, word.count);
      stored.time = laterTime(stored.time, word.time);
    }
  }
  return merged;
}

}  // namespace torvik
