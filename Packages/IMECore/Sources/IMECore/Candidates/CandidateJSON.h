#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "IMECore/Candidates/Candidate.h"

// The JSON form of a Candidate, as the pending-learning journal stores it: one object with
// "text", "consumed", "syllables", "kind" (a raw value of Candidate::Kind), "score",
// "rawConsumed" and, only when present, "comment". Everything except "comment" is required on
// reading; unknown members are ignored. None of these functions throws a JSON exception; they are
// pure and thread-safe.
namespace torvik {

// The object for `candidate`. Strings are copied as they are; the dump of an object holding
// invalid UTF-8 fails, which candidateToJSONText reports.
[[nodiscard]] nlohmann::json candidateToJSON(const Candidate& candidate);

// The candidate an object describes, or absent when `json` is not an object, a required member
// is missing, a member has the wrong type, a string is not valid UTF-8, "kind" is not one of the
// seven raw values, or an integer does not fit int64_t (a number with a fraction is not an
// integer).
[[nodiscard]] std::optional<Candidate> candidateFromJSON(const nlohmann::json& json);

// candidateToJSON as compact text (no indentation); absent when a string is not valid UTF-8.
[[nodiscard]] std::optional<std::string> candidateToJSONText(const Candidate& candidate);

// Parses `text` and decodes it as above; absent on any syntax or decoding error.
[[nodiscard]] std::optional<Candidate> candidateFromJSONText(std::string_view text);

}  // namespace torvik
