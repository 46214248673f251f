#include "InputMethodKit/Testing/FakeTextClient.h"

#include <algorithm>

#include "Foundation/Utf8.h"

namespace torvik::imk {

namespace utf8 = platform::utf8;

FakeTextClient::FakeTextClient(std::string bundleIdentifier)
    : bundleIdentifier_(std::move(bundleIdentifier)) {}

void FakeTextClient::insertText(std::string_view text, TextRange replacementRange) {
  calls_.push_back({Call::Kind::insertText, std::string(text), {}, replacementRange});
  size_t from = utf8::byteOffsetOfUtf16(text_, static_cast<size_t>(caret_));
  // Typed text takes the selection's place.
  size_t to = utf8::byteOffsetOfUtf16(text_, static_cast<size_t>(caret_ + selection_));
  selection_ = 0;
  if (!replacementRange.isNotFound()) {
    from = utf8::byteOffsetOfUtf16(text_, static_cast<size_t>(replacementRange.location));
    to = utf8::byteOffsetOfUtf16(
        text_, static_cast<size_t>(replacementRange.location + replacementRange.length));
  }
  text_.replace(from, to - from, text);
  caret_ = static_cast<int64_t>(utf8::utf16OffsetOfByte(text_, from + text.size()));
  marked_.clear();
}

void FakeTextClient::setMarkedText(std::string_view text, TextRange selectionRange,
                                   TextRange replacementRange) {
  calls_.push_back(
      {Call::Kind::setMarkedText, std::string(text), selectionRange, replacementRange});
  marked_ = std::string(text);
}

TextRange FakeTextClient::selectedRange() {
  if (!answersQueries_) return {};
  return {caret_, selection_};
}

std::optional<std::string> FakeTextClient::substring(TextRange range) {
  if (!answersQueries_ || range.isNotFound() || range.location < 0 || range.length < 0) {
    return std::nullopt;
  }
  const size_t from = utf8::byteOffsetOfUtf16(text_, static_cast<size_t>(range.location));
  const size_t to =
      utf8::byteOffsetOfUtf16(text_, static_cast<size_t>(range.location + range.length));
  return text_.substr(from, to - from);
}

std::optional<platform::Rect> FakeTextClient::lineRect(int64_t index) {
  static_cast<void>(index);
  return caretRect_;
}

std::optional<platform::Rect> FakeTextClient::firstRect(TextRange range) {
  static_cast<void>(range);
  return caretRect_;
}

std::vector<std::string> FakeTextClient::insertedTexts() const {
  std::vector<std::string> texts;
  for (const auto& call : calls_) {
    if (call.kind == Call::Kind::insertText) texts.push_back(call.text);
  }
  return texts;
}

size_t FakeTextClient::markedTextCallCount() const {
  return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [](const Call& call) {
    return call.kind == Call::Kind::setMarkedText;
  }));
}

void FakeTextClient::setText(std::string text, std::optional<int64_t> caret) {
  text_ = std::move(text);
  const auto length = static_cast<int64_t>(utf8::utf16Length(text_));
  caret_ = std::clamp<int64_t>(caret.value_or(length), 0, length);
  selection_ = 0;
}

void FakeTextClient::setSelection(int64_t location, int64_t length) {
  const auto total = static_cast<int64_t>(utf8::utf16Length(text_));
  caret_ = std::clamp<int64_t>(location, 0, total);
  selection_ = std::clamp<int64_t>(length, 0, total - caret_);
}

}  // namespace torvik::imk
