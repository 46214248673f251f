#include <nlohmann/json.hpp>

#include "IMECore/AI/ReplyPrompt.h"
#include "IMECore/Text/Text.h"

namespace torvik::ReplyPrompt {

namespace {

using nlohmann::json;

constexpr size_t kMaxPlainReplies = 3;

// Parsed JSON, or a discarded value for text that is not JSON (malformed UTF-8 included).
json parseJSON(std::string_view text) {
  return json::parse(text.begin(), text.end(), nullptr, false);
}

std::string stringMember(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// The suggestion of one reply object; none when its trimmed text is empty.
std::optional<ReplySuggestion> suggestion(const json& object) {
  const std::string reply = stringMember(object, "text");
  const std::string_view text = text::trimWhitespaceAndNewlines(reply);
  if (text.empty()) return std::nullopt;
  const std::string tag = stringMember(object, "tag");
  const std::string english = stringMember(object, "en");
  return ReplySuggestion{std::string(text::trimWhitespace(tag)), std::string(text),
                         std::string(text::trimWhitespaceAndNewlines(english))};
}

bool isArrayOfObjects(const json& value) {
  if (!value.is_array()) return false;
  for (const auto& element : value) {
    if (!element.is_object()) return false;
  }
  return true;
}

// The span from the first `open` through the last `close`, when the last comes after the first.
std::optional<std::string_view> outermost(std::string_view text, char open, char close) {
  const size_t first = text.find(open);
  const size_t last = text.rfind(close);
  if (first == std::string_view::npos || last == std::string_view::npos || last <= first) {
    return std::nullopt;
  }
  return text.substr(first, last - first + 1);
}

std::vector<ReplySuggestion> fromObjectForm(std::string_view answer) {
  const auto span = outermost(answer, '{', '}');
  if (!span) return {};
  const json value = parseJSON(*span);
  if (!value.is_object()) return {};
  const auto replies = value.find("replies");
  if (replies == value.end() || !isArrayOfObjects(*replies)) return {};
  // The parser kept only well-formed strings, so the dump cannot meet malformed UTF-8; the
  // replacing handler only keeps a library exception from ever leaving here.
  return parse(replies->dump(-1, ' ', false, json::error_handler_t::replace));
}

std::vector<ReplySuggestion> fromArrayForm(std::string_view answer) {
  const auto span = outermost(answer, '[', ']');
  if (!span) return {};
  const json value = parseJSON(*span);
  if (!isArrayOfObjects(value)) return {};
  std::vector<ReplySuggestion> out;
  for (const auto& object : value) {
    if (auto s = suggestion(object)) out.push_back(std::move(*s));
  }
  return out;
}

// The list markers and numbering trimmed from both ends of a plain reply line, each one scalar.
constexpr std::string_view kListMarkers[] = {" ", "\t", "-", "•", "*", "0", "1",  "2", "3", "4",
                                             "5", "6",  "7", "8", "9", ".", "、", ")", "）"};

// Matching whole encoded scalars is enough: in UTF-8 no scalar's bytes begin or end inside
// another's, and malformed bytes never equal a marker.
std::string_view trimListMarkers(std::string_view line) {
  for (bool trimmed = true; trimmed && !line.empty();) {
    trimmed = false;
    for (const std::string_view marker : kListMarkers) {
      if (line.starts_with(marker)) {
        line.remove_prefix(marker.size());
        trimmed = true;
        break;
      }
    }
  }
  for (bool trimmed = true; trimmed && !line.empty();) {
    trimmed = false;
    for (const std::string_view marker : kListMarkers) {
      if (line.ends_with(marker)) {
        line.remove_suffix(marker.size());
        trimmed = true;
        break;
      }
    }
  }
  return line;
}

std::vector<ReplySuggestion> fromPlainLines(std::string_view answer) {
  std::vector<ReplySuggestion> out;
  for (const std::string_view piece : text::splitLines(answer, false)) {
    const std::string_view line = trimListMarkers(piece);
    if (line.empty() || line.starts_with("```")) continue;
    out.push_back({"", std::string(line), ""});
    if (out.size() == kMaxPlainReplies) break;
  }
  return out;
}

}  // namespace

std::vector<ReplySuggestion> parse(std::string_view answer) {
  if (auto replies = fromObjectForm(answer); !replies.empty()) return replies;
  if (auto replies = fromArrayForm(answer); !replies.empty()) return replies;
  return fromPlainLines(answer);
}

Scan scanReplies(std::string_view answer) {
  Scan scan;
  size_t start = answer.find("\"replies\"");
  if (start == std::string_view::npos) start = 0;
  const size_t bracket = answer.find('[', start);
  if (bracket == std::string_view::npos || bracket + 1 >= answer.size()) return scan;

  bool inString = false;
  bool escaped = false;
  int64_t depth = 0;
  std::optional<size_t> objectStart;
  for (size_t i = bracket + 1; i < answer.size(); ++i) {
    const char c = answer[i];
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '"') {
        inString = false;
      } else if (c == '\\') {
        escaped = true;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case ']':
        if (depth == 0) {
          scan.openObject.reset();
          return scan;
        }
        break;
      case '{':
        if (depth == 0) objectStart = i;
        ++depth;
        break;
      case '}':
        if (depth == 1 && objectStart) {
          const json value = parseJSON(answer.substr(*objectStart, i - *objectStart + 1));
          if (value.is_object()) {
            if (auto s = suggestion(value)) scan.items.push_back(std::move(*s));
          }
          objectStart.reset();
          depth = 0;
        } else {
          --depth;
        }
        break;
      default:
        break;
    }
  }
  if (depth >= 1) scan.openObject = objectStart;
  return scan;
}

std::vector<ReplySuggestion> completedReplies(std::string_view answer) {
  return scanReplies(answer).items;
}

namespace {

// The offset just after the opening quote of the first `"text"` member value in `text`, that is
// `"text"`, optional white space, a colon, optional white space and a double quote.
std::optional<size_t> textValueStart(std::string_view text) {
  constexpr std::string_view kName = "\"text\"";
  // `text` is well-formed UTF-8, so a scalar's length follows from its value.
  const auto skipSpace = [&](size_t at) {
    while (at < text.size()) {
      const char32_t c = text::firstScalar(text.substr(at));
      if (!text::isWhitespaceScalar(c) && !text::isNewlineScalar(c)) break;
      at += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    return at;
  };
  for (size_t found = text.find(kName); found != std::string_view::npos;
       found = text.find(kName, found + 1)) {
    size_t at = skipSpace(found + kName.size());
    if (at >= text.size() || text[at] != ':') continue;
    at = skipSpace(at + 1);
    if (at >= text.size() || text[at] != '"') continue;
    return at + 1;
  }
  return std::nullopt;
}

int hexValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
  return -1;
}

}  // namespace

std::optional<std::string> partialReply(std::string_view answer) {
  const Scan scan = scanReplies(answer);
  if (!scan.openObject) return std::nullopt;
  const std::string open = text::decodeLossy(answer.substr(*scan.openObject));
  const auto valueStart = textValueStart(open);
  if (!valueStart) return std::nullopt;

  const std::u32string scalars = text::scalars(std::string_view(open).substr(*valueStart));
  std::u32string value;
  for (size_t i = 0; i < scalars.size(); ++i) {
    const char32_t c = scalars[i];
    if (c == U'"') break;
    if (c != U'\\') {
      value += c;
      continue;
    }
    if (i + 1 >= scalars.size()) break;
    const char32_t escape = scalars[++i];
    if (escape == U'n' || escape == U't' || escape == U'r') {
      value += U' ';
    } else if (escape == U'u') {
      if (scalars.size() - (i + 1) < 4) break;
      uint32_t code = 0;
      bool hex = true;
      for (size_t k = 1; k <= 4; ++k) {
        const int digit = hexValue(scalars[i + k]);
        if (digit < 0) {
          hex = false;
          break;
        }
        code = code * 16 + static_cast<uint32_t>(digit);
      }
      if (!hex) break;
      i += 4;
      if (code < 0xD800 || code > 0xDFFF) value += static_cast<char32_t>(code);
    } else {
      value += escape;
    }
  }
  const std::string decoded = text::utf8(value);
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(decoded);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace torvik::ReplyPrompt
