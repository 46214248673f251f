// Running text to HTML, the pattern sanitiser and the address and escape rules.

#include <unicode/unistr.h>
#include <unicode/uregex.h>

#include <array>
#include <string>
#include <vector>

#include "IMECore/Text/Text.h"
#include "MacApp/MarkdownHTML/MarkdownHTML.h"
#include "MacApp/MarkdownHTML/Pattern.h"

namespace torvik::MarkdownHTML {

namespace {

using detail::Pattern;
using detail::StepBudget;

constexpr uint32_t kIgnoreCase = UREGEX_CASE_INSENSITIVE;
constexpr std::string_view kPlaceholderStart = "\xEE\x80\x80";  // U+E000

void replaceEvery(std::string& text, std::string_view what, std::string_view with) {
  if (text.find(what) == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
    out.append(text, from, at - from);
    out += with;
    from = at + what.size();
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

// The held pieces of one inline rendering and their placeholders.
class Held {
 public:
  std::string hold(std::string piece) {
    pieces_.push_back(std::move(piece));
    return std::string(kPlaceholderStart) + std::to_string(pieces_.size() - 1) + "\xEE\x80\x81";
  }
  // A number naming no piece leaves its placeholder as it is.
  [[nodiscard]] std::string restore(const Groups& g) const {
    const auto index = text::parseInt(g[1]);
    const size_t k = index && *index >= 0 ? static_cast<size_t>(*index) : 0;
    return k < pieces_.size() ? pieces_[k] : g[0];
  }

 private:
  std::vector<std::string> pieces_;
};

icu::UnicodeString folded(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
             icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .foldCase();
}

}  // namespace

namespace detail {

std::string escapeText(std::string_view text, StepBudget& budget) {
  static const Pattern bareAmpersand(u"&(?!#?[a-zA-Z0-9]+;)", 0, "&");
  std::string out = replace(
      text, bareAmpersand, [](const Groups&) { return "&amp;"; }, budget);
  replaceEvery(out, "<", "&lt;");
  replaceEvery(out, ">", "&gt;");
  return out;
}

std::string escapeAttribute(std::string_view text, StepBudget& budget) {
  std::string out = escapeText(text, budget);
  replaceEvery(out, "\"", "&quot;");
  return out;
}

std::string emphasis(std::string_view text, StepBudget& budget) {
  struct Pass {
    Pattern pattern;
    const char* open;
    const char* close;
  };
  static const std::array<Pass, 5> passes = {{
      {Pattern(uR"(\*\*(?=\S)(.+?)(?<=\S)\*\*)", 0, "**"), "<strong>", "</strong>"},
      {Pattern(uR"((?<![\w])__(?=\S)(.+?)(?<=\S)__(?![\w]))", 0, "__"), "<strong>", "</strong>"},
      {Pattern(uR"(~~(?=\S)(.+?)(?<=\S)~~)", 0, "~~"), "<del>", "</del>"},
      {Pattern(uR"((?<![\*\w])\*(?=[^\s*])(.+?)(?<=[^\s*])\*(?![\*\w]))", 0, "*"), "<em>", "</em>"},
      {Pattern(uR"((?<![\w])_(?=\S)(.+?)(?<=\S)_(?![\w]))", 0, "_"), "<em>", "</em>"},
  }};
  std::string out(text);
  for (const Pass& pass : passes) {
    out = replace(
        out, pass.pattern, [&pass](const Groups& g) { return pass.open + g[1] + pass.close; },
        budget);
  }
  return out;
}

std::string inlineHTML(std::string_view line, StepBudget& budget) {
  static const Pattern codeSpan(uR"((`+)(.+?)\1)", 0, "`");
  static const Pattern backslash(uR"(\\([\\`*_{}\[\]()#+\-.!|~<>]))", 0, "\\");
  static const Pattern inlineTag(
      uR"(</?(?:b|strong|i|em|u|s|del|ins|mark|code|kbd|sup|sub|small|br|span|a|img|font|abbr|q)\b[^<>]*>)",
      kIgnoreCase, "<");
  static const Pattern image(uR"(!\[([^\]]*)\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\))", 0, "![");
  static const Pattern link(uR"(\[([^\]]+)\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\))", 0, "](");
  static const Pattern bareAddress(
      uR"((?<![\w"'=])(https?://[^\s<>\x{E000}）】」，。；！？、]*[^\s<>\x{E000}）】」，。；！？、.,;:!?)\]]))",
      0, "http");
  static const Pattern placeholder(u"\uE000(\\d+)\uE001", 0, kPlaceholderStart);

  Held held;
  // U+E000 in the answer itself is written as its character reference, which shows the same
  // character: so only placeholders made by `hold` are ever put back, and a piece can never
  // refer to itself (three passes of putting back would otherwise multiply such a line to
  // gigabytes).
  std::string s(line);
  replaceEvery(s, kPlaceholderStart, "&#57344;");
  s = replace(
      s, codeSpan,
      [&](const Groups& g) { return held.hold("<code>" + escapeText(g[2], budget) + "</code>"); },
      budget);
  s = replace(
      s, backslash, [&](const Groups& g) { return held.hold(escapeText(g[1], budget)); }, budget);
  s = replace(
      s, inlineTag, [&](const Groups& g) { return held.hold(g[0]); }, budget);
  s = replace(
      s, image,
      [&](const Groups& g) {
        return held.hold("<img src=\"" + escapeAttribute(safeURL(g[2]), budget) + "\" alt=\"" +
                         escapeAttribute(g[1], budget) + "\">");
      },
      budget);
  s = replace(
      s, link,
      [&](const Groups& g) {
        return held.hold("<a href=\"" + escapeAttribute(safeURL(g[2]), budget) + "\">" +
                         emphasis(escapeText(g[1], budget), budget) + "</a>");
      },
      budget);
  s = replace(
      s, bareAddress,
      [&](const Groups& g) {
        return held.hold("<a href=\"" + escapeAttribute(g[1], budget) + "\">" +
                         escapeText(g[1], budget) + "</a>");
      },
      budget);
  s = emphasis(escapeText(s, budget), budget);
  // Three passes put back pieces nested three deep (a code span in an image in a link). This
  // pass is linear, so it runs even when the budget is spent: no placeholder may reach the page.
  for (int pass = 0; pass < 3 && s.find(kPlaceholderStart) != std::string::npos; ++pass) {
    StepBudget own(s.size());
    s = replace(
        s, placeholder, [&](const Groups& g) { return held.restore(g); }, own);
  }
  return s;
}

std::string sanitize(std::string_view html, StepBudget& budget) {
  struct Removal {
    Pattern pattern;
    std::u16string_view replacement;
    // The pattern can match only where the case-folded text holds one of these.
    std::vector<std::u16string> needles;
  };
  static const std::vector<Removal> removals = [] {
    std::vector<Removal> out;
    for (std::u16string tag :
         {u"script", u"style", u"iframe", u"object", u"embed", u"noscript", u"template"}) {
      out.push_back({Pattern(u"<" + tag + uR"(\b[^>]*>[\s\S]*?</)" + tag + uR"(\s*>)", kIgnoreCase),
                     u"",
                     {u"<" + tag}});
      out.push_back(
          {Pattern(u"</?" + tag + uR"(\b[^>]*>)", kIgnoreCase), u"", {u"<" + tag, u"</" + tag}});
    }
    for (std::u16string tag : {u"link", u"meta", u"base", u"form", u"input", u"button", u"textarea",
                               u"select", u"frame", u"frameset"}) {
      out.push_back(
          {Pattern(u"</?" + tag + uR"(\b[^>]*>)", kIgnoreCase), u"", {u"<" + tag, u"</" + tag}});
    }
    out.push_back(
        {Pattern(uR"(\s+on[a-z]+\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))", kIgnoreCase), u"", {u"on"}});
    out.push_back(
        {Pattern(
             uR"((href|src|action|formaction|xlink:href)\s*=\s*(["']?)\s*(javascript|vbscript):)",
             kIgnoreCase),
         u"$1=$2#",
         {u"script:"}});
    return out;
  }();
  std::string out(html);
  icu::UnicodeString search = folded(out);
  for (const Removal& removal : removals) {
    const bool mayMatch = std::any_of(
        removal.needles.begin(), removal.needles.end(), [&](const std::u16string& needle) {
          return search.indexOf(needle.data(), static_cast<int32_t>(needle.size()), 0) >= 0;
        });
    if (!mayMatch) continue;
    std::string next = replaceAll(out, removal.pattern, removal.replacement, budget);
    // A removal can join the pieces around it into new markup, which later steps must see.
    if (next != out) {
      out = std::move(next);
      search = folded(out);
    }
  }
  return out;
}

}  // namespace detail

namespace {

// A public function with a budget of its own, sized by its text.
template <std::string (*function)(std::string_view, StepBudget&)>
std::string withOwnBudget(std::string_view text) {
  StepBudget budget(text.size());
  return function(text, budget);
}

}  // namespace

std::string escapeText(std::string_view text) { return withOwnBudget<detail::escapeText>(text); }
std::string escapeAttribute(std::string_view text) {
  return withOwnBudget<detail::escapeAttribute>(text);
}
std::string emphasis(std::string_view text) { return withOwnBudget<detail::emphasis>(text); }
std::string inlineHTML(std::string_view text) { return withOwnBudget<detail::inlineHTML>(text); }
std::string sanitize(std::string_view html) { return withOwnBudget<detail::sanitize>(html); }

std::string safeURL(std::string_view url) {
  const std::string lower = text::lowercased(url);
  const std::string_view trimmed = text::trimWhitespace(lower);
  for (std::string_view scheme : {"javascript:", "vbscript:", "data:text"}) {
    if (trimmed.starts_with(scheme)) return "#";
  }
  return std::string(url);
}

std::string replace(std::string_view text, std::string_view pattern, uint32_t flags,
                    const Transform& transform) {
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
  const Pattern compiled(std::u16string_view(source.getBuffer(), source.length()), flags);
  StepBudget budget(text.size());
  return detail::replace(text, compiled, transform, budget);
}

}  // namespace torvik::MarkdownHTML
