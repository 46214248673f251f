#pragma once

// A text field for the tests of replacements in a client: a caret and a selection, and an
// application that may honour the replacement range or insert at the caret instead, report its
// caret late, or not answer questions at all.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Foundation/Utf8.h"
#include "IMECore/Text/Text.h"
#include "InputMethodKit/TextClient.h"

namespace torvik::test {

// A single-line or multi-line field with a caret and a selection, whose application may honour
// the replacement range or insert at the caret instead, report its caret late, or swallow keys.
class ScriptedField final : public imk::TextClient {
 public:
  explicit ScriptedField(std::string program) : program_(std::move(program)) {}

  bool appends = false;      // ignores replacement ranges
  int staleCaretReads = 0;   // after an insert, this many caret reads still give the old caret
  bool answers = true;       // answers selectedRange() and substring()
  bool answersText = true;   // answers substring()
  bool silentWhenEmpty = false;  // an empty box answers nothing, as an unknown text
  int inserts = 0;

  void set(std::string text, std::optional<int64_t> caret = std::nullopt) {
    text_ = std::move(text);
    caret_ = caret.value_or(length());
    anchor_ = caret_;
    staleLeft_ = 0;
  }
  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] int64_t length() const { return int64_t(platform::utf8::utf16Length(text_)); }
  void selectAll() { select(0, length()); }
  void select(int64_t from, int64_t to) {
    anchor_ = from;
    caret_ = to;
  }
  // Deletes the selection, else the character before the caret.
  void deleteBackward() {
    auto [from, to] = selection();
    if (from == to && from > 0) {
      const std::string before = text_.substr(0, byteAt(from));
      from -= int64_t(platform::utf8::utf16Length(torvik::text::characterSuffix(before, 1)));
    }
    replace(from, to, "");
  }
  void insertAtSelection(std::string_view text) {
    auto [from, to] = selection();
    replace(from, to, text);
  }

  void insertText(std::string_view text, imk::TextRange range) override {
    ++inserts;
    staleCaret_ = caret_;
    staleLeft_ = staleCaretReads;
    if (range.isNotFound() || appends) {
      insertAtSelection(text);
    } else {
      replace(range.location, range.location + range.length, text);
    }
  }
  void setMarkedText(std::string_view, imk::TextRange, imk::TextRange) override {}
  imk::TextRange selectedRange() override {
    if (!answers || (silentWhenEmpty && text_.empty())) return {};
    if (staleLeft_ > 0) {
      --staleLeft_;
      return {staleCaret_, 0};
    }
    auto [from, to] = selection();
    return {from, to - from};
  }
  std::optional<std::string> substring(imk::TextRange range) override {
    if (!answers || !answersText || range.isNotFound() || range.location < 0 || range.length < 0) {
      return {};
    }
    const int64_t end = std::min(range.location + range.length, length());
    if (range.location > end) return std::string();
    return text_.substr(byteAt(range.location), byteAt(end) - byteAt(range.location));
  }
  std::optional<platform::Rect> lineRect(int64_t) override { return platform::Rect{{100, 500}, {1, 18}}; }
  std::optional<platform::Rect> firstRect(imk::TextRange) override { return lineRect(0); }
  std::string bundleIdentifier() override { return program_; }

 private:
  [[nodiscard]] std::pair<int64_t, int64_t> selection() const {
    return {std::min(caret_, anchor_), std::max(caret_, anchor_)};
  }
  [[nodiscard]] size_t byteAt(int64_t unit) const {
    return platform::utf8::byteOffsetOfUtf16(text_, size_t(std::clamp<int64_t>(unit, 0, length())));
  }
  void replace(int64_t from, int64_t to, std::string_view text) {
    const size_t a = byteAt(from), b = byteAt(to);
    text_.replace(a, b - a, text);
    caret_ = anchor_ = from + int64_t(platform::utf8::utf16Length(text));
  }

  std::string program_;
  std::string text_;
  int64_t caret_ = 0, anchor_ = 0;
  int64_t staleCaret_ = 0;
  int staleLeft_ = 0;
};


}  // namespace torvik::test
