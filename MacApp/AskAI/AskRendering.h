#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvik::AskRendering {

// One part of an answer: Markdown text, or the source of a whole HTML page.
struct Part {
  bool page = false;
  std::string text{};
  bool complete = true;  // a page: its end has arrived
  friend bool operator==(const Part&, const Part&) = default;
};

// The answer cut into its parts, in order.
[[nodiscard]] std::vector<Part> parts(std::string_view answer, bool done);

// A Markdown part as sanitised HTML for the answer web view.
[[nodiscard]] std::string html(std::string_view markdown);

}  // namespace torvik::AskRendering
