#include <nlohmann/json.hpp>

#include <algorithm>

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

namespace {

constexpr std::string_view kRepliesMember = "\"replies\"";
constexpr std::string_view kTextMember = "\"text\"";

// The length of the scalar that `c` is in well-formed UTF-8.
size_t utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// `text` from `at` on, past white space and line breaks; `text` is well-formed UTF-8.
size_t skipSpace(std::string_view text, size_t at) {
  while (at < text.size()) {
    const char32_t c = text::firstScalar(text.substr(at));
    if (!text::isWhitespaceScalar(c) && !text::isNewlineScalar(c)) break;
    at += utf8Length(c);
  }
  return at;
}

// The end of the bytes of `text` (from `from` on) that decode the same whatever comes after them:
// all of it, unless it ends in the first bytes of a multi-byte sequence that the next piece may
// complete. A cut there falls between two of the lossy decoder's units, so decoding the bytes up
// to it and the rest apart gives what decoding them together gives.
size_t settledEnd(std::string_view text, size_t from) {
  const size_t end = text.size();
  for (size_t back = 1; back <= 3 && back <= end - from; ++back) {
    const auto byte = static_cast<unsigned char>(text[end - back]);
    if ((byte & 0xC0) == 0x80) continue;
    const size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return back < needed ? end - back : end;
  }
  return end;
}

int hexValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
  return -1;
}

// Reads a JSON string value from `text` (well-formed UTF-8) at `next` into `value`, unit by unit:
// a character, or an escape (\n, \t and \r shown as a space; \u and four hexadecimal digits, a
// surrogate half dropped; any other escaped character as itself). Stops before a unit that runs
// past the end of `text`; true when the value has ended for good (a closing quote, or \u followed
// by anything but four hexadecimal digits).
bool readValue(std::string_view text, size_t& next, std::string& value) {
  while (next < text.size()) {
    const char32_t c = text::firstScalar(text.substr(next));
    if (c == U'"') return true;
    if (c != U'\\') {
      value.append(text.substr(next, utf8Length(c)));
      next += utf8Length(c);
      continue;
    }
    if (next + 1 >= text.size()) return false;
    const char32_t escape = text::firstScalar(text.substr(next + 1));
    if (escape != U'u') {
      if (escape == U'n' || escape == U't' || escape == U'r') {
        value += ' ';
      } else {
        text::appendUtf8(value, escape);
      }
      next += 1 + utf8Length(escape);
      continue;
    }
    uint32_t code = 0;
    size_t at = next + 2;
    for (int digit = 0; digit < 4; ++digit) {
      if (at >= text.size()) return false;
      const char32_t d = text::firstScalar(text.substr(at));
      if (hexValue(d) < 0) return true;
      code = code * 16 + static_cast<uint32_t>(hexValue(d));
      at += utf8Length(d);
    }
    if (code < 0xD800 || code > 0xDFFF) text::appendUtf8(value, static_cast<char32_t>(code));
    next = at;
  }
  return false;
}

}  // namespace

const Scan& AnswerStream::scan() {
  const std::string_view text = answer_;
  // Until "replies" has come, the first array is read; once it comes, its array, from the start.
  if (!member_) {
    const size_t found = text.find(kRepliesMember, memberSearch_);
    if (found != std::string_view::npos) {
      member_ = found;
      walk_ = {.bracketSearch = found};
      scan_ = {};
    } else {
      memberSearch_ = text.size() - std::min(text.size(), kRepliesMember.size() - 1);
    }
  }
  Walk& w = walk_;
  if (!w.bracket) {
    const size_t found = text.find('[', w.bracketSearch);
    if (found == std::string_view::npos) {
      w.bracketSearch = text.size();
      return scan_;
    }
    w.bracket = found;
    w.next = found + 1;
  }
  if (w.closed) return scan_;
  for (; w.next < text.size(); ++w.next) {
    const char c = text[w.next];
    if (w.inString) {
      if (w.escaped) {
        w.escaped = false;
      } else if (c == '"') {
        w.inString = false;
      } else if (c == '\\') {
        w.escaped = true;
      }
      continue;
    }
    switch (c) {
      case '"':
        w.inString = true;
        break;
      case ']':
        if (w.depth == 0) {
          w.closed = true;
          ++w.next;
          scan_.openObject.reset();
          return scan_;
        }
        break;
      case '{':
        if (w.depth == 0) w.objectStart = w.next;
        ++w.depth;
        break;
      case '}':
        if (w.depth == 1 && w.objectStart) {
          const json value =
              parseJSON(text.substr(*w.objectStart, w.next - *w.objectStart + 1));
          if (value.is_object()) {
            if (auto s = suggestion(value)) scan_.items.push_back(std::move(*s));
          }
          w.objectStart.reset();
          w.depth = 0;
        } else {
          --w.depth;
        }
        break;
      default:
        break;
    }
  }
  scan_.openObject = w.depth >= 1 ? w.objectStart : std::nullopt;
  return scan_;
}

// Looks for the first "text" member's value (the name, white space, a colon, white space, a
// double quote) in the decoded object, going on from where the last look stopped: at the end of
// what has been decoded it waits, since the next piece may complete the match.
void AnswerStream::findValue(OpenReply& open) const {
  const std::string_view decoded = open.decoded;
  using Seek = OpenReply::Seek;
  while (!open.valueNext) {
    if (open.seek == Seek::name) {
      const size_t found = decoded.find(kTextMember, open.at);
      if (found == std::string_view::npos) {
        open.at = std::max(open.at, decoded.size() - std::min(decoded.size(),
                                                              kTextMember.size() - 1));
        return;
      }
      open.candidate = found;
      open.at = found + kTextMember.size();
      open.seek = Seek::colon;
    }
    open.at = skipSpace(decoded, open.at);
    if (open.at >= decoded.size()) return;
    if (decoded[open.at] != (open.seek == Seek::colon ? ':' : '"')) {
      open.seek = Seek::name;
      open.at = open.candidate + 1;
      continue;
    }
    ++open.at;
    if (open.seek == Seek::colon) {
      open.seek = Seek::quote;
    } else {
      open.valueNext = open.at;
    }
  }
}

std::optional<std::string> AnswerStream::partialReply() {
  const Scan& found = scan();
  if (!found.openObject) {
    open_.reset();
    return std::nullopt;
  }
  if (!open_ || open_->object != *found.openObject) {
    // Not emplace(): clang sees the nested type as not default-constructible inside its class.
    open_ = OpenReply{.object = *found.openObject, .decodedTo = *found.openObject};
  }
  OpenReply& open = *open_;
  const std::string_view text = answer_;
  // A sequence the next piece may complete shows as U+FFFD for now, as the lossy decoder shows
  // it at the end of the text, and is decoded for good once it is complete.
  if (const size_t settled = settledEnd(text, open.decodedTo); settled > open.decodedTo) {
    open.decoded += text::decodeLossy(text.substr(open.decodedTo, settled - open.decodedTo));
    open.decodedTo = settled;
  }
  findValue(open);
  if (!open.valueNext) return std::nullopt;
  if (!open.ended) open.ended = readValue(open.decoded, *open.valueNext, open.value);

  std::string shown = open.value;
  if (!open.ended) {
    // What is left: the beginning of an escape, or a sequence cut at the end.
    const std::string rest = open.decoded.substr(*open.valueNext) +
                             text::decodeLossy(text.substr(open.decodedTo));
    size_t next = 0;
    readValue(rest, next, shown);
  }
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(shown);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Scan scanReplies(std::string_view answer) {
  AnswerStream stream;
  stream.append(answer);
  return stream.scan();
}

std::vector<ReplySuggestion> completedReplies(std::string_view answer) {
  return scanReplies(answer).items;
}

std::optional<std::string> partialReply(std::string_view answer) {
  AnswerStream stream;
  stream.append(answer);
  return stream.partialReply();
}

}  // namespace torvik::ReplyPrompt
