#pragma once

#include <string>
#include <string_view>

#include "MacApp/AskAI/AskClient.h"

namespace torvik {

// The Ask view's decisions that depend on data only. Pure functions; any thread.
namespace AskViewText {

// The waiting line's text `elapsed` seconds after the question went out (an interface text).
[[nodiscard]] std::string waiting(double elapsed);

// Where a source's link goes and what it says: the source's address when it is an absolute
// http(s) address, else the service's base address reduced to scheme and host; its title, else
// the address's host, else the address text as it stands.
struct Link {
  std::string label;
  std::string destination;
  friend bool operator==(const Link&, const Link&) = default;
};
[[nodiscard]] Link sourceLink(const AskSource& source, std::string_view serviceBaseURL);

// The identifier under which a turn's page preview is found: "page-" and the turn's id.
[[nodiscard]] std::string pageAnchor(std::string_view turnID);

// Whether a finished answer holds a page the view scrolls to: it contains "```html", or it begins
// (without leading white space) with "<!doctype" in any letter case.
[[nodiscard]] bool holdsPage(std::string_view answer);

}  // namespace AskViewText

}  // namespace torvik
