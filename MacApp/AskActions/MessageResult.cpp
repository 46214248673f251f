// The input method's answer to a chat message, read apart from the bridge so that it can be
// fuzzed on its own.

#include <nlohmann/json.hpp>

#include "IMECore/Text/Text.h"
#include "MacApp/AskActions/MessageBridge.h"

namespace torvik {

std::optional<MessageBridge::Result> MessageBridge::parseResult(std::string_view message) {
  if (!text::isValidUtf8(message)) return std::nullopt;
  const auto json = nlohmann::json::parse(message, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  const auto id = json.find("id");
  if (id == json.end() || !id->is_string()) return std::nullopt;
  Result result{.id = id->get<std::string>(), .ok = false, .note = {}};
  if (const auto ok = json.find("ok"); ok != json.end() && ok->is_boolean()) {
    result.ok = ok->get<bool>();
  }
  if (const auto note = json.find("note"); note != json.end() && note->is_string()) {
    result.note = note->get<std::string>();
  }
  return result;
}

}  // namespace torvik
