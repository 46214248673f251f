#include "IMECore/Cloud/PackCheck.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "Foundation/Dispatch.h"
#include "Foundation/Download.h"
#include "Foundation/JsonValues.h"
#include "IMECore/Text/Text.h"

namespace torvik::PackCheck {
namespace {

using Json = nlohmann::json;

std::optional<Offer> readOffer(const Json& update, bool allowLoopbackHttp) {
  if (!update.is_object()) return std::nullopt;
  Offer offer;
  const auto build = update.find("build");
  const auto number = build == update.end() ? std::nullopt : platform::jsonInteger(*build);
  if (!number || *number <= 0) return std::nullopt;
  offer.build = *number;
  offer.url = platform::jsonText(update, "url");
  if (!platform::isDownloadAddress(offer.url, allowLoopbackHttp)) return std::nullopt;
  if (const auto size = update.find("size"); size != update.end()) {
    offer.size = platform::jsonInteger(*size).value_or(0);
  }
  offer.sha256 = text::lowercased(platform::jsonText(update, "sha256"));
  return offer;
}

}  // namespace

std::string requestBody(const Question& question) {
  const Json body = {{"app_key", question.appKey},     {"platform", "lexicon"},
                     {"build", question.build},        {"app_version", question.appVersion},
                     {"device_id", question.deviceID}, {"os_version", question.osVersion}};
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Answer> readReply(int64_t status, std::string_view body, bool allowLoopbackHttp) {
  if (status != 200 || body.size() > kMaxReplyBytes) return std::nullopt;
  const Json reply = Json::parse(body, nullptr, false);
  if (!reply.is_object()) return std::nullopt;
  const auto ok = reply.find("ok");
  if (ok == reply.end() || !ok->is_boolean() || !ok->get<bool>()) return std::nullopt;
  Answer answer{.interval = kDefaultInterval};
  if (const auto interval = reply.find("interval");
      interval != reply.end() && interval->is_number() && std::isfinite(interval->get<double>())) {
    answer.interval = interval->get<double>();
  }
  answer.interval = std::max(answer.interval, kMinimumInterval);
  if (const auto update = reply.find("update"); update != reply.end()) {
    answer.offer = readOffer(*update, allowLoopbackHttp);
  }
  return answer;
}

platform::HttpTask ask(platform::HttpClient& client, const Question& question,
                       std::move_only_function<void(std::optional<Answer>)> completion) {
  if (!platform::isDownloadAddress(question.endpoint, question.allowLoopbackHttp)) {
    completion(std::nullopt);
    return {};
  }
  platform::HttpRequest request;
  request.method = "POST";
  request.url = question.endpoint;
  request.setHeader("Content-Type", "application/json");
  request.body = requestBody(question);
  request.timeout = 15;
  request.maxBodyBytes = kMaxReplyBytes;
  return client.dataTask(
      std::move(request), [allow = question.allowLoopbackHttp, completion = std::move(completion)](
                              platform::HttpResult result) mutable {
        completion(result ? readReply(result->status, result->body, allow) : std::nullopt);
      });
}

}  // namespace torvik::PackCheck
