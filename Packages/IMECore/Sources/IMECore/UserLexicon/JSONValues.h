#pragma once

// Reading members of untrusted JSON (the lexicon file, the import hand-off file) without
// exceptions or lossy conversions; shared by the user lexicon's source files, not part of its
// interface.

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace torvik::userlexicon::json {

using Json = nlohmann::json;

// The member `key` of an object, or null when it is missing.
inline const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A JSON integer within int64_t, or a number with no fraction within it; none otherwise (also
// for a null pointer).
inline std::optional<int64_t> integerValue(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto number = value->get<uint64_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  if (value->is_number_float()) {
    const double number = value->get<double>();
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(number) || std::trunc(number) != number || number < -kLimit ||
        number >= kLimit) {
      return std::nullopt;
    }
    return static_cast<int64_t>(number);
  }
  return std::nullopt;
}

}  // namespace torvik::userlexicon::json
