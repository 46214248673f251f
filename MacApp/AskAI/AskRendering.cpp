#include "MacApp/AskAI/AskRendering.h"

namespace torvik::AskRendering {

namespace {

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<Part> parts(std::string_view answer, bool) {
  return {Part{false, std::string(answer), true}};
}

std::string html(std::string_view markdown) {
  std::string out = "<p>";
  for (const char c : escaped(markdown)) {
    if (c == '\n') {
      out += "<br>";
    } else {
      out += c;
    }
  }
  return out + "</p>";
}

std::string pageAsCode(std::string_view code) {
  return "<pre><code>" + escaped(code) + "</code></pre>";
}

}  // namespace torvik::AskRendering
