#include "IMECore/UserLexicon/ImportedWord.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "Foundation/RegularFile.h"
#include "IMECore/Pinyin/Syllables.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/JSONValues.h"

namespace torvik {
namespace {

using userlexicon::json::integerValue;
using userlexicon::json::Json;
using userlexicon::json::member;
using OrderedJson = nlohmann::ordered_json;

bool isImportHanScalar(char32_t c) {
  return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

std::optional<ImportedWord> decodeWord(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json* word = member(value, "word");
  const Json* syllables = member(value, "syllables");
  const auto count = integerValue(member(value, "count"));
  const Json* time = member(value, "time");
  if (word == nullptr || !word->is_string() || syllables == nullptr || !syllables->is_array() ||
      !count || time == nullptr || !time->is_number()) {
    return std::nullopt;
  }
  ImportedWord decoded{word->get<std::string>(), {}, *count, time->get<double>()};
  decoded.syllables.reserve(syllables->size());
  for (const auto& syllable : *syllables) {
    if (!syllable.is_string()) return std::nullopt;
    decoded.syllables.push_back(syllable.get<std::string>());
  }
  return decoded;
}

// The whole regular file at `path`, at most `limit` bytes; never waits on a FIFO or device.
std::expected<std::string, ImportedWord::ReadFailure> readWholeFile(
    const std::filesystem::path& path, int64_t limit) {
  using Failure = ImportedWord::ReadFailure;
  auto bytes = platform::RegularFile::read(path, {.maxBytes = static_cast<uint64_t>(limit)});
  if (bytes) return std::move(*bytes);
  if (bytes.error().missing()) return std::unexpected(Failure::missing);
  return std::unexpected(bytes.error().code == EFBIG ? Failure::tooLarge : Failure::unreadable);
}

}  // namespace

// ---- Acceptance --------------------------------------------------------------------------------

bool ImportedWord::isHan(std::string_view text) {
  if (!text::isValidUtf8(text)) return false;
  const std::u32string scalars = text::scalars(text);
  return std::all_of(scalars.begin(), scalars.end(), isImportHanScalar);
}

std::vector<std::string> ImportedWord::normalize(std::span<const std::string> syllables) {
  std::vector<std::string> normalized;
  normalized.reserve(syllables.size());
  for (const auto& syllable : syllables) {
    std::string lower = text::lowercased(syllable);
    if (lower == "lve") {
      lower = "lue";
    } else if (lower == "nve") {
      lower = "nue";
    }
    normalized.push_back(std::move(lower));
  }
  return normalized;
}

std::optional<ImportedWord> ImportedWord::accept(std::string_view word,
                                                 std::span<const std::string> syllables,
                                                 int64_t count, std::optional<double> time,
                                                 double now) {
  // Cheap refusals first: a word of more than maxLength characters never passes, and every
  // character takes at least one syllable, so a long list is refused before any text work.
  if (count < 1 || syllables.size() < 2 || syllables.size() > static_cast<size_t>(maxLength)) {
    return std::nullopt;
  }
  if (word.empty() || !isHan(word)) return std::nullopt;
  std::vector<std::string> normalized = normalize(syllables);
  // Every Han scalar is a character of its own, so scalars and characters agree here.
  const auto length = static_cast<int64_t>(text::characterCount(word));
  if (length != static_cast<int64_t>(normalized.size())) return std::nullopt;
  const auto& valid = Syllables::all();
  if (!std::all_of(normalized.begin(), normalized.end(),
                   [&valid](const std::string& s) { return valid.contains(s); })) {
    return std::nullopt;
  }
  const int64_t longest = count >= 2 ? maxLength : onceMaxLength;
  if (length < 2 || length > longest) return std::nullopt;

  // Written so that NaN fails the test and takes the default too.
  const bool believable = time && *time > 0 && *time < now;
  return ImportedWord{std::string(word), std::move(normalized), std::min(count, countCap),
                      believable ? *time : now - kUnknownTimeAge};
}

// ---- The hand-off file -------------------------------------------------------------------------

std::optional<std::string> ImportedWord::encodeList(std::span<const ImportedWord> words) {
  try {
    OrderedJson list = OrderedJson::array();
    for (const auto& w : words) {
      OrderedJson object = OrderedJson::object();
      object["word"] = w.word;
      object["syllables"] = w.syllables;
      object["count"] = w.count;
      object["time"] = std::isfinite(w.time) ? w.time : 0.0;
      list.push_back(std::move(object));
    }
    return list.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  } catch (const Json::exception&) {
    // Only allocation-like failures remain once invalid UTF-8 is replaced; the caller is told.
    return std::nullopt;
  }
}

std::optional<std::vector<ImportedWord>> ImportedWord::decodeList(std::string_view json) {
  Json root = Json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_array()) return std::nullopt;
  std::vector<ImportedWord> words;
  words.reserve(root.size());
  for (const auto& element : root) {
    auto word = decodeWord(element);
    if (!word) return std::nullopt;
    words.push_back(std::move(*word));
  }
  return words;
}

std::expected<std::vector<ImportedWord>, ImportedWord::ReadFailure> ImportedWord::readHandOffFile(
    const std::filesystem::path& path) {
  auto bytes = readWholeFile(path, kMaxHandOffFileBytes);
  if (!bytes) return std::unexpected(bytes.error());
  auto words = decodeList(*bytes);
  if (!words) return std::unexpected(ReadFailure::undecodable);
  return std::move(*words);
}

std::expected<void, platform::AtomicFile::Error> ImportedWord::writeHandOffFile(
    const std::filesystem::path& path, std::span<const ImportedWord> words) {
  const auto json = encodeList(words);
  if (!json) {
    return std::unexpected(platform::AtomicFile::Error{
        EINVAL, "cannot encode the imported words for " + path.string()});
  }
  return platform::AtomicFile::writeAtomically(path, *json);
}

}  // namespace torvik
