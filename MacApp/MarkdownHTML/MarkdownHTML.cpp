// The entry point and the block level of the answer renderer.

#include "MacApp/MarkdownHTML/MarkdownHTML.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <string>
#include <vector>

#include "IMECore/Text/Text.h"
#include "MacApp/MarkdownHTML/HTMLAllowList.h"
#include "MacApp/MarkdownHTML/Pattern.h"

namespace torvik::MarkdownHTML {

namespace {

using Lines = std::span<const std::string>;
using detail::StepBudget;

std::string_view trim(std::string_view s) { return text::trimWhitespace(s); }

bool isFence(std::string_view trimmed) {
  return trimmed.starts_with("```") || trimmed.starts_with("~~~");
}

int64_t leadingSpaces(std::string_view line) {
  const size_t n = line.find_first_not_of(' ');
  return static_cast<int64_t>(n == std::string_view::npos ? line.size() : n);
}

std::string joined(Lines lines, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += separator;
    out += lines[i];
  }
  return out;
}

std::string renderBlocks(Lines lines, int depth, StepBudget& budget);

// Fenced code from the line at `i`; returns the index after the closing fence (or the end).
size_t fencedCode(Lines lines, size_t i, std::string& out, StepBudget& budget) {
  const std::string_view t = trim(lines[i]);
  const std::string_view fence = t.substr(0, 3);
  const std::string_view info = trim(t.substr(3));
  size_t end = i + 1;
  while (end < lines.size() && !trim(lines[end]).starts_with(fence)) ++end;
  out += "<pre><code";
  if (!info.empty()) {
    out +=
        " class=\"lang-" + detail::escapeAttribute(text::characterPrefix(info, 20), budget) + "\"";
  }
  out += ">" + detail::escapeText(joined(lines.subspan(i + 1, end - i - 1), "\n"), budget) +
         "</code></pre>\n";
  return end < lines.size() ? end + 1 : end;
}

size_t table(Lines lines, size_t i, const std::vector<std::string>& alignments, std::string& out,
             StepBudget& budget) {
  const std::vector<std::string> header = cells(trim(lines[i]));
  std::vector<std::vector<std::string>> rows;
  size_t next = i + 2;
  for (; next < lines.size(); ++next) {
    const std::string_view t = trim(lines[next]);
    if (t.empty() || t.find('|') == std::string_view::npos) break;
    rows.push_back(cells(t));
  }
  const size_t columns = std::max(header.size(), alignments.size());
  const auto row = [&](const std::vector<std::string>& cellTexts, std::string_view tag) {
    for (size_t k = 0; k < columns; ++k) {
      out += "<";
      out += tag;
      if (k < alignments.size() && !alignments[k].empty()) {
        out += " style=\"text-align:" + alignments[k] + "\"";
      }
      out += ">";
      if (k < cellTexts.size()) out += detail::inlineHTML(cellTexts[k], budget);
      out += "</";
      out += tag;
      out += ">";
    }
  };
  out += "<div class=\"table\"><table><thead><tr>";
  row(header, "th");
  out += "</tr></thead><tbody>";
  for (const auto& cellTexts : rows) {
    out += "<tr>";
    row(cellTexts, "td");
    out += "</tr>";
  }
  out += "</tbody></table></div>\n";
  return next;
}

size_t blockQuote(Lines lines, size_t i, int depth, std::string& out, StepBudget& budget) {
  std::vector<std::string> inner;
  for (; i < lines.size(); ++i) {
    std::string_view t = trim(lines[i]);
    if (!t.starts_with('>')) break;
    t.remove_prefix(1);
    if (t.starts_with(' ')) t.remove_prefix(1);
    inner.emplace_back(t);
  }
  out += "<blockquote>" + renderBlocks(inner, depth + 1, budget) + "</blockquote>\n";
  return i;
}

size_t htmlBlock(Lines lines, size_t i, std::string& out) {
  const size_t start = i;
  while (i < lines.size() && trim(lines[i]).starts_with('<')) ++i;
  out += joined(lines.subspan(start, i - start), "\n") + "\n";
  return i;
}

std::pair<std::string, size_t> renderList(Lines lines, size_t from, int depth, StepBudget& budget) {
  const std::optional<ListItem> first = listItem(lines[from]);
  if (!first) return {"", from + 1};
  const int64_t indent = first->indent;
  const bool ordered = first->ordered;
  const int64_t contentIndent = indent + (ordered ? 3 : 2);
  std::vector<std::vector<std::string>> items;
  size_t i = from;
  size_t next = lines.size();
  while (i < lines.size()) {
    const std::string_view t = trim(lines[i]);
    if (t.empty()) {
      size_t j = i + 1;
      while (j < lines.size() && trim(lines[j]).empty()) ++j;
      if (j == lines.size()) break;
      const auto item = listItem(lines[j]);
      if (item && item->indent == indent && item->ordered == ordered) {
        i = j;
      } else if (leadingSpaces(lines[j]) > indent) {
        items.back().emplace_back();
        i = j;
      } else {
        next = i;
        break;
      }
      continue;
    }
    const auto item = listItem(lines[i]);
    if (item && item->indent <= indent) {
      if (item->indent != indent || item->ordered != ordered) {
        next = i;
        break;
      }
      items.push_back({item->text});
      ++i;
      continue;
    }
    const int64_t lead = leadingSpaces(lines[i]);
    if (lead <= indent) {
      next = i;
      break;
    }
    items.back().push_back(lines[i].substr(static_cast<size_t>(std::min(contentIndent, lead))));
    ++i;
  }

  std::string out;
  if (!ordered) {
    out = "<ul>";
  } else if (first->start == 1) {
    out = "<ol>";
  } else {
    out = "<ol start=\"" + std::to_string(first->start) + "\">";
  }
  for (auto& item : items) {
    std::string prefix;
    std::string& head = item.front();
    if (head.starts_with("[ ] ")) {
      head.erase(0, 4);
      prefix = "<span class=\"task\">\u2610</span> ";
    } else if (head.starts_with("[x] ") || head.starts_with("[X] ")) {
      head.erase(0, 4);
      prefix = "<span class=\"task\">\u2611</span> ";
    }
    if (item.size() == 1) {
      out += "<li>" + prefix + detail::inlineHTML(head, budget) + "</li>";
      continue;
    }
    std::string inner = renderBlocks(item, depth + 1, budget);
    // The first paragraph of an item is its own text, not a block of it.
    if (inner.starts_with("<p>")) {
      const size_t close = inner.find("</p>\n");
      if (close != std::string::npos) {
        inner.erase(close, 5);
        inner.erase(0, 3);
      }
    }
    out += "<li>" + prefix + inner + "</li>";
  }
  out += ordered ? "</ol>\n" : "</ul>\n";
  return {out, next};
}

std::string renderBlocks(Lines lines, int depth, StepBudget& budget) {
  // Below the nesting bound, quote and list lines are paragraph text, so recursion stops.
  const bool mayNest = depth < kMaxNesting;
  std::string out;
  std::vector<std::string_view> paragraph;
  const auto flush = [&] {
    if (paragraph.empty()) return;
    out += "<p>";
    for (size_t k = 0; k < paragraph.size(); ++k) {
      if (k > 0) out += "<br>";
      out += detail::inlineHTML(paragraph[k], budget);
    }
    out += "</p>\n";
    paragraph.clear();
  };
  size_t i = 0;
  while (i < lines.size()) {
    const std::string_view t = trim(lines[i]);
    if (t.empty()) {
      flush();
      ++i;
    } else if (isFence(t)) {
      flush();
      i = fencedCode(lines, i, out, budget);
    } else if (const auto h = heading(t)) {
      flush();
      const std::string level = std::to_string(h->first);
      out += "<h" + level + ">" + detail::inlineHTML(h->second, budget) + "</h" + level + ">\n";
      ++i;
    } else if (isRule(t)) {
      flush();
      out += "<hr>\n";
      ++i;
    } else if (const auto alignments = t.find('|') != std::string_view::npos && i + 1 < lines.size()
                                           ? tableSeparator(lines[i + 1])
                                           : std::nullopt) {
      flush();
      i = table(lines, i, *alignments, out, budget);
    } else if (mayNest && t.starts_with('>')) {
      flush();
      i = blockQuote(lines, i, depth, out, budget);
    } else if (mayNest && listItem(lines[i])) {
      flush();
      auto [html, next] = renderList(lines, i, depth, budget);
      out += html;
      i = next;
    } else if (isHTMLBlockStart(t)) {
      flush();
      i = htmlBlock(lines, i, out);
    } else {
      paragraph.push_back(t);
      ++i;
    }
  }
  flush();
  return out;
}

std::vector<std::string> linesOf(std::string_view markdown, StepBudget& budget) {
  std::string text = detail::normalize(text::decodeLossy(markdown), budget);
  std::string expanded;
  expanded.reserve(text.size());
  for (const char c : text) {
    if (c == '\t') {
      expanded += "    ";
    } else {
      expanded += c;
    }
  }
  std::vector<std::string> lines;
  for (const std::string_view line : text::split(expanded, '\n', true)) lines.emplace_back(line);
  return lines;
}

size_t bytesOf(Lines lines) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.size() + 1;
  return n;
}

}  // namespace

const std::vector<std::string>& blockTags() {
  static const std::vector<std::string> tags = {
      "div", "table", "thead",   "tbody",  "tr", "td", "th", "details", "summary", "p",
      "ul",  "ol",    "li",      "h1",     "h2", "h3", "h4", "h5",      "h6",      "blockquote",
      "pre", "hr",    "section", "figure", "dl", "dt", "dd", "center"};
  return tags;
}

std::string detail::normalize(std::string_view input, StepBudget& budget) {
  static const detail::Pattern gluedFence(uR"((?m)^(.*\S)[ \t]*(```[A-Za-z0-9+#-]*)[ \t]*$)", 0);
  static const detail::Pattern gluedCode(uR"((?m)^[ \t]*```[ \t]*([^A-Za-z0-9`\s].*)$)", 0);
  std::string text;
  text.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
    text += input[i];
  }
  text = detail::replaceAll(text, gluedFence, u"$1\n$2", budget);
  return detail::replaceAll(text, gluedCode, u"```\n$1", budget);
}

std::string normalize(std::string_view text) {
  StepBudget budget(text.size());
  return detail::normalize(text, budget);
}

std::string renderWithoutAllowList(std::string_view markdown) {
  StepBudget budget(markdown.size());
  const std::vector<std::string> lines = linesOf(markdown, budget);
  return detail::sanitize(renderBlocks(lines, 0, budget), budget);
}

std::string render(std::string_view markdown) {
  return HTMLAllowList::clean(renderWithoutAllowList(markdown));
}

std::string blocks(std::span<const std::string> lines) {
  StepBudget budget(bytesOf(lines));
  return renderBlocks(lines, 0, budget);
}

std::pair<std::string, size_t> list(std::span<const std::string> lines, size_t from) {
  StepBudget budget(bytesOf(lines));
  return renderList(lines, from, 0, budget);
}

std::optional<std::pair<int, std::string>> heading(std::string_view line) {
  const size_t count = std::min(line.find_first_not_of('#'), line.size());
  if (count == 0 || count > 6) return std::nullopt;
  const std::string_view rest = line.substr(count);
  if (!rest.empty() && rest.front() != ' ') return std::nullopt;
  std::string_view title = trim(rest);
  while (title.ends_with('#')) title.remove_suffix(1);
  return std::pair{static_cast<int>(count), std::string(trim(title))};
}

bool isRule(std::string_view line) {
  std::string rest;
  for (const char c : line) {
    if (c != ' ') rest += c;
  }
  if (rest.size() < 3 || (rest[0] != '-' && rest[0] != '*' && rest[0] != '_')) return false;
  return std::all_of(rest.begin(), rest.end(), [&](char c) { return c == rest[0]; });
}

std::vector<std::string> cells(std::string_view line) {
  std::string_view t = trim(line);
  if (t.starts_with('|')) t.remove_prefix(1);
  if (t.ends_with('|') && !t.ends_with("\\|")) t.remove_suffix(1);
  std::vector<std::string> out;
  std::string cell;
  char previous = ' ';
  for (const char c : t) {
    if (c == '|' && previous == '\\') {
      cell.back() = '|';
    } else if (c == '|') {
      out.emplace_back(trim(cell));
      cell.clear();
    } else {
      cell += c;
    }
    previous = c;
  }
  out.emplace_back(trim(cell));
  return out;
}

std::optional<std::vector<std::string>> tableSeparator(std::string_view line) {
  const std::string_view t = trim(line);
  if (t.find('-') == std::string_view::npos ||
      (t.find('|') == std::string_view::npos && t.find(':') == std::string_view::npos)) {
    return std::nullopt;
  }
  const std::vector<std::string> parts = cells(t);
  if (parts.empty()) return std::nullopt;
  std::vector<std::string> alignments;
  for (const std::string& part : parts) {
    std::string c;
    for (const char ch : part) {
      if (ch != ' ') c += ch;
    }
    if (c.empty() || c.find_first_not_of("-:") != std::string::npos ||
        c.find('-') == std::string::npos) {
      return std::nullopt;
    }
    const bool left = c.front() == ':';
    const bool right = c.back() == ':';
    alignments.emplace_back(left && right ? "center" : right ? "right" : left ? "left" : "");
  }
  return alignments;
}

std::optional<ListItem> listItem(std::string_view line) {
  const int64_t indent = leadingSpaces(line);
  const std::string_view rest = line.substr(static_cast<size_t>(indent));
  if (rest.empty()) return std::nullopt;
  if (rest[0] == '-' || rest[0] == '*' || rest[0] == '+') {
    if (rest.size() > 1 && rest[1] != ' ') return std::nullopt;
    if (isRule(rest)) return std::nullopt;
    return ListItem{indent, false, 1, std::string(rest.substr(std::min<size_t>(2, rest.size())))};
  }
  const size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
  if (digits == 0 || digits > 9 || digits == rest.size()) return std::nullopt;
  if (rest[digits] != '.' && rest[digits] != ')') return std::nullopt;
  if (digits + 1 < rest.size() && rest[digits + 1] != ' ') return std::nullopt;
  const int64_t start = text::parseInt(rest.substr(0, digits)).value_or(1);
  return ListItem{indent, true, start, std::string(rest.substr(std::min(digits + 2, rest.size())))};
}

bool isHTMLBlockStart(std::string_view line) {
  if (!line.starts_with('<')) return false;
  const size_t afterSlashes = std::min(line.find_first_not_of('/', 1), line.size());
  std::string name;
  for (const char32_t c : text::scalars(line.substr(afterSlashes))) {
    const auto u = static_cast<UChar32>(c);
    if (!u_hasBinaryProperty(u, UCHAR_ALPHABETIC) &&
        u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) == U_NT_NONE) {
      break;
    }
    text::appendUtf8(name, c);
  }
  const std::string lower = text::lowercased(name);
  const auto& tags = blockTags();
  return std::find(tags.begin(), tags.end(), lower) != tags.end();
}

}  // namespace torvik::MarkdownHTML
