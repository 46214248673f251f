#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The Markdown dialect of the AI service's answers, rendered to one HTML fragment for the answer
// web view. The dialect is fixed here down to the HTML it makes: every line break inside a
// paragraph is a <br>, there are no indented code blocks, no setext headings, no reference links
// and no lazy continuation lines, and tables come in a wrapper that scrolls sideways.
//
// Text is UTF-8. Every function is pure and thread-safe (compiled patterns are shared, read-only,
// built once per process), and total: any input renders, nothing throws. Patterns are ICU regular
// expressions; positions inside them count UTF-16 units, and \w, \s and \d are Unicode classes
// (so Chinese characters are word characters).
namespace torvik::MarkdownHTML {

// The 28 lower-case tag names that begin a raw HTML block when a line starts with one of them.
[[nodiscard]] const std::vector<std::string>& blockTags();

// The whole answer to an HTML fragment: line breaks and glued code fences normalised, tabs
// expanded to four spaces, the lines rendered by `blocks`, then cleaned by `sanitize` and, behind
// it, by `HTMLAllowList::clean`. Ill-formed UTF-8 renders as U+FFFD; an empty text gives "".
// Work is bounded on hostile input: quotes and lists nest at most kMaxNesting deep (deeper lines
// render as text), and a pattern pass that exceeds its step budget leaves its text unchanged.
[[nodiscard]] std::string render(std::string_view markdown);

// The same as `render` without the parsed-tree pass: what the pattern sanitiser alone lets
// through. For tests and for measuring what the tree pass adds.
[[nodiscard]] std::string renderWithoutAllowList(std::string_view markdown);

// "\r\n" to "\n", then a fence marker glued to the end of a text line, and text glued behind an
// opening fence that does not start like a language name, each moved onto a line of its own.
// Tabs stay. Shared with the splitting of answers into Markdown and page parts.
[[nodiscard]] std::string normalize(std::string_view text);

// How deep block quotes and list items may nest inside each other; below that, their lines are
// paragraph text. Keeps the recursion of `blocks` bounded for any input.
inline constexpr int kMaxNesting = 32;

// Renders a run of lines (already normalised, tabs expanded): paragraphs, fenced code, headings,
// rules, tables, quotes, lists and raw HTML blocks, each ending with "\n". Not sanitised.
[[nodiscard]] std::string blocks(std::span<const std::string> lines);

// Level (1 to 6) and text of a heading line ("## Title ##" gives (2, "Title")), or nothing.
[[nodiscard]] std::optional<std::pair<int, std::string>> heading(std::string_view line);

// A thematic break: without its spaces, three or more of one of "-", "*", "_" and nothing else.
[[nodiscard]] bool isRule(std::string_view line);

// The trimmed cells of a table row; outer pipes are optional and "\|" is a pipe inside a cell.
[[nodiscard]] std::vector<std::string> cells(std::string_view line);

// The column alignments ("left", "right", "center" or "") when the line is a table delimiter
// row such as "--- | :-:", else nothing.
[[nodiscard]] std::optional<std::vector<std::string>> tableSeparator(std::string_view line);

struct ListItem {
  int64_t indent = 0;  // leading U+0020 spaces
  bool ordered = false;
  int64_t start = 1;  // the item's number; 1 for a bullet
  std::string text;   // after the marker and its space
  friend bool operator==(const ListItem&, const ListItem&) = default;
};

// The list item a line opens ("- x", "* x", "+ x", "12. x", "3) x"), or nothing.
[[nodiscard]] std::optional<ListItem> listItem(std::string_view line);

// Renders the list that begins at `from` (an index into `lines`) and returns its HTML and the
// index of the first line after it. A line at `from` that opens no item gives ("", from + 1).
[[nodiscard]] std::pair<std::string, size_t> list(std::span<const std::string> lines, size_t from);

// Whether a trimmed line begins a raw HTML block: "<", any "/", then one of `blockTags`.
[[nodiscard]] bool isHTMLBlockStart(std::string_view line);

// One line of running text to HTML: code spans, backslash escapes, a small set of inline tags
// kept as written, images, links, bare web addresses, strong, emphasis and strike-through; all
// other text escaped. Not sanitised.
[[nodiscard]] std::string inlineHTML(std::string_view text);

// The five emphasis passes (**, __, ~~, *, _) over already escaped text.
[[nodiscard]] std::string emphasis(std::string_view text);

// The pattern sanitiser: removes script, style, frame, object, embed, noscript and template
// elements with their content, the tags of form controls and document-level elements, event-
// handler attributes and script addresses in address attributes. It works on text, not on a
// parsed document, and lets some markup through; `HTMLAllowList::clean` runs behind it.
[[nodiscard]] std::string sanitize(std::string_view html);

// The address itself, or "#" when it is (case-insensitively, after trimming) a javascript:,
// vbscript: or data:text address.
[[nodiscard]] std::string safeURL(std::string_view url);

// "&" that does not begin an entity to "&amp;", then "<" and ">" to "&lt;" and "&gt;".
[[nodiscard]] std::string escapeText(std::string_view text);
// escapeText, then double quotes to "&quot;".
[[nodiscard]] std::string escapeAttribute(std::string_view text);

// The match groups of one regular-expression match: [0] the whole match, [k] group k ("" when
// the group took no part).
using Groups = std::vector<std::string>;
using Transform = std::function<std::string(const Groups&)>;

// Replaces every match of `pattern` (ICU syntax, `flags` of URegexpFlag) in one scan by what
// `transform` makes of it; replacements are not scanned again. A pattern that does not compile,
// or a scan that exceeds its step budget, leaves the text unchanged.
[[nodiscard]] std::string replace(std::string_view text, std::string_view pattern, uint32_t flags,
                                  const Transform& transform);

}  // namespace torvik::MarkdownHTML
