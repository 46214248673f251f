#include "MacApp/AskAI/AskLink.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "IMECore/Text/Text.h"

namespace torvik {

namespace {

struct Item {
  std::string_view name;
  std::optional<std::string_view> value;  // none for an item without '='
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A malformed escape makes the whole value unreadable, as the platform's components reader has it.
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (!text::isValidUtf8(out)) return std::nullopt;
  return out;
}

std::vector<Item> queryItems(std::string_view query) {
  std::vector<Item> items;
  while (!query.empty()) {
    const size_t end = query.find('&');
    const std::string_view piece = query.substr(0, end);
    query.remove_prefix(end == std::string_view::npos ? query.size() : end + 1);
    const size_t equals = piece.find('=');
    if (equals == std::string_view::npos) {
      items.push_back({piece, std::nullopt});
    } else {
      items.push_back({piece.substr(0, equals), piece.substr(equals + 1)});
    }
  }
  return items;
}

// The decoded value of the first item called `name`.
std::optional<std::string> value(const std::vector<Item>& items, std::string_view name) {
  for (const auto& item : items) {
    const auto decodedName = percentDecoded(item.name);
    if (!decodedName || *decodedName != name) continue;
    if (!item.value) return std::nullopt;
    return percentDecoded(*item.value);
  }
  return std::nullopt;
}

std::optional<double> number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  double result = 0;
  const char* end = text->data() + text->size();
  // from_chars takes no '+', which the platform's reader accepts.
  const char* begin = text->data() + (text->front() == '+' ? 1 : 0);
  if (begin != text->data() && (begin == end || *begin == '-' || *begin == '+')) {
    return std::nullopt;
  }
  const auto [stop, error] = std::from_chars(begin, end, result, std::chars_format::general);
  // A caret far off every screen is no caret; infinities and NaN would poison the placement.
  if (error != std::errc() || stop != end || !std::isfinite(result)) return std::nullopt;
  return result;
}

std::optional<int32_t> processID(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  const char* begin = text->data();
  const char* end = begin + text->size();
  if (*begin == '+') ++begin;
  if (begin == end || (begin != text->data() && (*begin == '-' || *begin == '+'))) {
    return std::nullopt;
  }
  int32_t result = 0;
  const auto [stop, error] = std::from_chars(begin, end, result, 10);
  if (error != std::errc() || stop != end) return std::nullopt;
  return result;
}

}  // namespace

namespace AskLink {

bool hasScheme(std::string_view url) {
  return url.size() > kScheme.size() && url.starts_with(kScheme) && url[kScheme.size()] == ':';
}

std::optional<Request> parse(std::string_view url) {
  if (!hasScheme(url)) return std::nullopt;
  std::string_view rest = url.substr(kScheme.size() + 1);
  if (const size_t fragment = rest.find('#'); fragment != std::string_view::npos) {
    rest = rest.substr(0, fragment);
  }
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const size_t authorityEnd = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authorityEnd);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
    authority = authority.substr(0, colon);
  }
  if (authority != kHost) return std::nullopt;

  std::vector<Item> items;
  if (const size_t mark = rest.find('?'); mark != std::string_view::npos) {
    items = queryItems(rest.substr(mark + 1));
  }
  Request request;
  request.question = value(items, "q").value_or("");
  const auto x = number(value(items, "x"));
  const auto y = number(value(items, "y"));
  if (x && y) {
    const double height = number(value(items, "h")).value_or(kDefaultCaretHeight);
    request.caret = platform::Rect{{*x, *y}, {1, height}};
  }
  request.pid = processID(value(items, "pid"));
  if (auto source = value(items, "src");
      source && (*source == "cmd" || *source == "sel" || *source == "shot")) {
    request.source = std::move(source);
  }
  return request;
}

}  // namespace AskLink

namespace AskPlacement {

platform::Rect frame(const std::optional<platform::Rect>& caret,
                     std::span<const platform::ScreenInfo> screens,
                     const std::optional<platform::Rect>& mainVisibleFrame) {
  const double width = kWindowSize.width;
  const double height = kWindowSize.height;
  if (caret) {
    const platform::Point probe{caret->minX(), caret->midY()};
    const auto screen = std::ranges::find_if(
        screens, [&](const platform::ScreenInfo& info) { return info.frame.contains(probe); });
    if (screen != screens.end()) {
      const platform::Rect& visible = screen->visibleFrame;
      double y = caret->minY() - 10 - height;
      if (y < visible.minY() + 8) y = std::min(caret->maxY() + 10, visible.maxY() - height - 8);
      double x = std::max(caret->minX() - 20, visible.minX() + 8);
      x = std::min(x, visible.maxX() - width - 8);
      return {{x, y}, {width, height}};
    }
  }
  const platform::Rect visible = mainVisibleFrame.value_or(platform::Rect{{0, 0}, {1440, 900}});
  return {{visible.midX() - width / 2, visible.midY()}, {width, height}};
}

}  // namespace AskPlacement

}  // namespace torvik
