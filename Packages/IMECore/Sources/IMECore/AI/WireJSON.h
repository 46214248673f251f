#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading helpers shared by the wire formats of the model endpoints. Internal to this module.
namespace torvik::wire {

using Json = nlohmann::json;

// The bytes decoded as JSON when the top level is an object; nothing otherwise (also for
// malformed UTF-8 inside strings).
[[nodiscard]] std::optional<Json> object(std::string_view bytes);

// The member when `value` is an object holding it with that type; else null.
[[nodiscard]] const Json* objectMember(const Json& value, std::string_view key);
[[nodiscard]] const std::string* stringMember(const Json& value, std::string_view key);

// The elements of a member that is an array made only of objects; empty for anything else
// (a missing member, another type, or an array holding anything but objects).
[[nodiscard]] std::vector<const Json*> objectsMember(const Json& value, std::string_view key);

// The text trimmed of white space and line breaks, or nothing when nothing is left.
[[nodiscard]] std::optional<std::string> nonEmpty(std::string_view text);

// The JSON object of an event-stream line: the line must start with "data:" exactly; the rest,
// trimmed of spaces and tabs, must decode as an object.
[[nodiscard]] std::optional<Json> eventData(std::string_view line);

// The JSON text of a value; malformed UTF-8 in strings is replaced rather than failing.
[[nodiscard]] std::string dump(const Json& value);

}  // namespace torvik::wire
