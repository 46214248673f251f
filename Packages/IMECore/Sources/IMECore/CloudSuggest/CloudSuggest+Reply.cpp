// What the client reads of the outside: the service's reply body and header, and the address
// from the settings. Kept apart from the client so the fuzz target reads it alone.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "IMECore/CloudSuggest/CloudSuggest.h"

namespace torvik {

using nlohmann::json;

std::optional<std::vector<CloudSuggest::Hit>> CloudSuggest::parseReply(std::string_view body) {
  const json reply = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!reply.is_object()) return std::nullopt;
  const auto items = reply.find("items");
  if (items == reply.end() || !items->is_array()) return std::nullopt;
  if (!std::ranges::all_of(*items, [](const json& item) { return item.is_object(); })) {
    return std::nullopt;
  }
  std::vector<Hit> hits;
  for (const json& item : *items) {
    const auto w = item.find("w");
    const auto p = item.find("p");
    if (w == item.end() || !w->is_string() || p == item.end() || !p->is_string()) continue;
    const auto& text = w->get_ref<const std::string&>();
    if (text.empty()) continue;
    Hit hit{.text = text, .syllables = {}};
    std::string_view rest = p->get_ref<const std::string&>();
    while (!rest.empty()) {
      const size_t space = rest.find(' ');
      const std::string_view piece = rest.substr(0, space);
      if (!piece.empty()) hit.syllables.emplace_back(piece);
      rest.remove_prefix(space == std::string_view::npos ? rest.size() : space + 1);
    }
    hits.push_back(std::move(hit));
  }
  return hits;
}

std::optional<double> CloudSuggest::serverMilliseconds(std::string_view header) {
  double microseconds = 0;
  const char* end = header.data() + header.size();
  const auto [stop, error] = std::from_chars(header.data(), end, microseconds);
  if (error != std::errc() || stop != end || !std::isfinite(microseconds)) return std::nullopt;
  return microseconds / 1000.0;
}

std::optional<std::string> CloudSuggest::healthAddress(std::string_view endpoint) {
  const size_t scheme = endpoint.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return std::nullopt;
  const size_t hostStart = scheme + 3;
  const size_t hostEnd = endpoint.find_first_of("/?#", hostStart);
  const std::string_view authority = endpoint.substr(hostStart, hostEnd - hostStart);
  if (authority.empty()) return std::nullopt;
  std::string address(endpoint.substr(0, hostStart + authority.size()));
  address += "/healthz";
  if (hostEnd == std::string_view::npos) return address;
  const size_t tail = endpoint.find_first_of("?#", hostEnd);
  if (tail != std::string_view::npos) address += endpoint.substr(tail);
  return address;
}

}  // namespace torvik
