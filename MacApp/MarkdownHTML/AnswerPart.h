#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik {

// One piece of an answer: a run of Markdown lines, or the source of one whole HTML page (a small
// web page, a game, a chart) that the answer view shows as a live preview instead of as code.
struct AnswerPart {
  enum class Kind { markdown, page };

  Kind kind = Kind::markdown;
  // The Markdown lines joined with "\n", or the page's HTML source without its fence lines.
  std::string text;
  // For a page: its closing fence or "</html>" has arrived, or the answer is done. Always false
  // for Markdown, so that two parts are equal when kind and payload are.
  bool complete = false;

  [[nodiscard]] static AnswerPart markdown(std::string text) {
    return {Kind::markdown, std::move(text), false};
  }
  [[nodiscard]] static AnswerPart page(std::string code, bool complete) {
    return {Kind::page, std::move(code), complete};
  }
  friend bool operator==(const AnswerPart&, const AnswerPart&) = default;

  // Cuts the answer so far into Markdown parts and page parts, in order. A page is a fence
  // marked "html", "htm" or "xhtml", a fence without a language whose first non-blank line
  // starts a document, or a bare document from a line starting with "<!doctype html" or "<html"
  // to the first line containing "</html>". `done` marks pages whose end has not arrived as
  // complete. Markdown parts keep their fenced code blocks with the fences; white-space-only
  // runs give no part. Ill-formed UTF-8 reads as U+FFFD. Pure; run again on every update.
  [[nodiscard]] static std::vector<AnswerPart> split(std::string_view text, bool done);
};

// What the answer view stacks for one answer: one row per part, identified by the part's index
// (so a row keeps its view, and a Markdown row its measured height, while text streams in).
struct AnswerBlock {
  // A Markdown row's height before its web view has measured it, in points.
  static constexpr double kInitialMarkdownHeight = 18;

  struct Row {
    size_t index = 0;
    AnswerPart part;
    // For the first page row: the anchor the view scrolls to; "" otherwise.
    std::string identity;
    friend bool operator==(const Row&, const Row&) = default;
  };

  std::string markdown;  // the whole answer so far
  bool done = false;
  std::optional<std::string> pageAnchor;

  [[nodiscard]] std::vector<Row> rows() const;
};

}  // namespace torvik
