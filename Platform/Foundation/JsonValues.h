#pragma once

// Reading a service's JSON reply without exceptions: a member of the wrong type reads as absent
// (or empty), so a malformed reply is refused by the caller's own checks, never by a throw.

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace torvik::platform {

// A JSON number as an integer, cut toward zero; none for other types and for numbers outside the
// 64-bit range.
inline std::optional<int64_t> jsonInteger(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return std::nullopt;
    }
    return value.get<int64_t>();
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  return std::nullopt;
}

// The text member `key` of `object`; empty when it is missing or not a text.
inline std::string jsonText(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

}  // namespace torvik::platform
