#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "IMECore/CloudClip/ZefraCloud.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

using Json = nlohmann::json;

std::optional<std::string> stringField(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A JSON number as a 64-bit integer: integers as they are, doubles only when whole and in range.
std::optional<int64_t> integerField(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if (found->is_number_integer()) return found->get<int64_t>();
  if (found->is_number_unsigned()) {
    const auto value = found->get<uint64_t>();
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(value);
  }
  if (found->is_number_float()) {
    const double value = found->get<double>();
    if (!std::isfinite(value) || value != std::trunc(value) || value < -9.2e18 || value > 9.2e18) {
      return std::nullopt;
    }
    return static_cast<int64_t>(value);
  }
  return std::nullopt;
}

std::optional<ZefraCloud::Reply::SealedClip> clipField(const Json& object) {
  const auto found = object.find("clip");
  if (found == object.end() || !found->is_object()) return std::nullopt;
  auto body = stringField(*found, "body");
  auto seq = integerField(*found, "seq");
  if (!body || !seq) return std::nullopt;
  ZefraCloud::Reply::SealedClip clip{.body = std::move(*body), .seq = *seq};
  clip.deviceName = stringField(*found, "device_name").value_or("");
  clip.platform = stringField(*found, "platform").value_or("");
  if (const auto at = found->find("at"); at != found->end() && at->is_number()) {
    const double seconds = at->get<double>();
    if (std::isfinite(seconds)) clip.at = seconds;
  }
  return clip;
}

}  // namespace

ZefraCloud::PostResult ZefraCloud::readReply(int64_t status, std::string_view body) {
  if (status == 429) return std::unexpected(Failure::tooMany);
  if (status == 0) return std::unexpected(Failure::network);
  if (!text::isValidUtf8(body)) return std::unexpected(Failure::server);
  const Json reply = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (reply.is_discarded() || !reply.is_object()) return std::unexpected(Failure::server);
  Reply read;
  if (const auto ok = reply.find("ok"); ok != reply.end() && ok->is_boolean()) {
    read.ok = ok->get<bool>();
  }
  read.token = stringField(reply, "token");
  read.email = stringField(reply, "email");
  read.error = stringField(reply, "error");
  read.clip = clipField(reply);
  return read;
}

std::string ZefraCloud::encodeRequest(const Fields& fields) {
  Json object = Json::object();
  for (const auto& [name, value] : fields) {
    std::visit([&object, &name](const auto& v) { object[name] = v; }, value);
  }
  // Texts were checked for UTF-8 where they came in; replace rather than throw on any left.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace torvik
