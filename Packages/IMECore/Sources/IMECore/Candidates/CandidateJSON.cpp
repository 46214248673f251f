#include "IMECore/Candidates/CandidateJSON.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

using nlohmann::json;

const json* member(const json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> stringValue(const json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& s = value->get_ref<const std::string&>();
  // Parsed text is already checked by the parser; values built in memory may not be.
  if (!text::isValidUtf8(s)) return std::nullopt;
  return s;
}

// A whole number that fits int64_t. Integral floating values (1e3, 5.0) are accepted as
// integers, as other JSON writers may produce them; anything with a fraction, non-finite or out
// of range is not.
std::optional<int64_t> integerValue(const json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto u = value->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  if (value->is_number_float()) {
    const double d = value->get<double>();
    // 2^63 is exactly representable; every double below it in magnitude converts safely.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(d) || std::trunc(d) != d || d >= kLimit || d < -kLimit) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> stringArray(const json* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& element : *value) {
    auto s = stringValue(&element);
    if (!s) return std::nullopt;
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace

nlohmann::json candidateToJSON(const Candidate& candidate) {
  json object = json::object();
  object["text"] = candidate.text;
  object["consumed"] = candidate.consumed;
  object["syllables"] = candidate.syllables;
  object["kind"] = std::string(Candidate::kindRawValue(candidate.kind));
  object["score"] = candidate.score;
  if (candidate.comment) object["comment"] = *candidate.comment;
  object["rawConsumed"] = candidate.rawConsumed;
  return object;
}

std::optional<Candidate> candidateFromJSON(const nlohmann::json& object) {
  try {
    if (!object.is_object()) return std::nullopt;
    auto text = stringValue(member(object, "text"));
    auto consumed = integerValue(member(object, "consumed"));
    auto syllables = stringArray(member(object, "syllables"));
    auto kindName = stringValue(member(object, "kind"));
    auto score = integerValue(member(object, "score"));
    auto rawConsumed = stringValue(member(object, "rawConsumed"));
    if (!text || !consumed || !syllables || !kindName || !score || !rawConsumed) {
      return std::nullopt;
    }
    const auto kind = Candidate::kindFromRawValue(*kindName);
    if (!kind) return std::nullopt;
    std::optional<std::string> comment;
    if (const json* c = member(object, "comment")) {
      // A present member must be a string; an explicit null is read as absent.
      if (!c->is_null()) {
        comment = stringValue(c);
        if (!comment) return std::nullopt;
      }
    }
    Candidate candidate(std::move(*text), *consumed, std::move(*syllables), *kind, *score);
    candidate.comment = std::move(comment);
    candidate.rawConsumed = std::move(*rawConsumed);
    return candidate;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> candidateToJSONText(const Candidate& candidate) {
  try {
    return candidateToJSON(candidate).dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::optional<Candidate> candidateFromJSONText(std::string_view text) {
  try {
    const json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return std::nullopt;
    return candidateFromJSON(parsed);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

}  // namespace torvik
