#include "IMECore/AI/WireJSON.h"

#include "IMECore/Text/Text.h"

namespace torvik::wire {

std::optional<Json> object(std::string_view bytes) {
  Json value = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  return value;
}

const Json* objectMember(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found != value.end() && found->is_object() ? &*found : nullptr;
}

const std::string* stringMember(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found != value.end() && found->is_string() ? found->get_ptr<const std::string*>()
                                                    : nullptr;
}

std::vector<const Json*> objectsMember(const Json& value, std::string_view key) {
  std::vector<const Json*> objects;
  if (!value.is_object()) return objects;
  auto found = value.find(key);
  if (found == value.end() || !found->is_array()) return objects;
  for (const auto& element : *found) {
    if (!element.is_object()) return {};
    objects.push_back(&element);
  }
  return objects;
}

std::optional<std::string> nonEmpty(std::string_view text) {
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<Json> eventData(std::string_view line) {
  constexpr std::string_view kPrefix = "data:";
  if (!line.starts_with(kPrefix)) return std::nullopt;
  return object(text::trimSpacesAndTabs(line.substr(kPrefix.size())));
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace torvik::wire
