#include "MacApp/AskAI/AskViewText.h"

#include <cctype>
#include <optional>

#include "IMECore/L10n/L10n.h"

namespace torvik::AskViewText {

namespace {

struct Address {
  std::string scheme;
  std::string host;
};

// Scheme and host of an absolute address with an authority; nothing usable otherwise.
std::optional<Address> address(std::string_view url) {
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  Address out;
  for (const char c : url.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
    out.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (!authority.starts_with('[')) authority = authority.substr(0, authority.find(':'));
  for (const char c : authority) {
    if (std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c))) {
      return std::nullopt;
    }
  }
  out.host = std::string(authority);
  return out;
}

}  // namespace

std::string waiting(double elapsed) {
  if (elapsed > 20) return L("内容比较长，还在写…");
  if (elapsed > 3) return L("可能在查资料，稍等…");
  return L("正在想…");
}

Link sourceLink(const AskSource& source, std::string_view serviceBaseURL) {
  const auto parsed = address(source.url);
  // Only web addresses are followed from an answer; anything else goes to the service's page.
  const bool web = parsed && !parsed->host.empty() &&
                   (parsed->scheme == "https" || parsed->scheme == "http");
  Link link;
  if (web) {
    link.destination = source.url;
  } else if (const auto base = address(serviceBaseURL)) {
    link.destination = base->scheme + "://" + base->host;
  }
  if (!source.title.empty()) {
    link.label = source.title;
  } else if (parsed && !parsed->host.empty()) {
    link.label = parsed->host;
  } else {
    link.label = source.url;
  }
  return link;
}

std::string pageAnchor(std::string_view turnID) { return "page-" + std::string(turnID); }

bool holdsPage(std::string_view answer) {
  if (answer.find("```html") != std::string_view::npos) return true;
  constexpr std::string_view doctype = "<!doctype";
  if (answer.size() < doctype.size()) return false;
  for (size_t i = 0; i < doctype.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(answer[i])) != doctype[i]) return false;
  }
  return true;
}

}  // namespace torvik::AskViewText
