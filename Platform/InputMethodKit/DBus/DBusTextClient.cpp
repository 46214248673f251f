#include "InputMethodKit/DBus/DBusTextClient.h"

#include <algorithm>

#include "Foundation/Utf8.h"

namespace torvik::imk {

namespace utf8 = platform::utf8;

DBusTextClient::DBusTextClient(CaretConverter convertCaret, OnOperation onOperation)
    : convertCaret_(std::move(convertCaret)), onOperation_(std::move(onOperation)) {}

void DBusTextClient::queue(ClientOp op) {
  const bool first = operations_.empty();
  operations_.push_back(std::move(op));
  if (first && onOperation_) onOperation_();
}

namespace {

// A UTF-16 range of `text` in Unicode scalars; none when it does not lie within the text.
std::optional<std::pair<int64_t, int64_t>> scalarRange(const std::string& text, TextRange range) {
  if (range.isNotFound() || range.location < 0 || range.length < 0) return std::nullopt;
  const auto units = static_cast<int64_t>(utf8::utf16OffsetOfByte(text, text.size()));
  if (range.location + range.length > units) return std::nullopt;
  const size_t fromByte = utf8::byteOffsetOfUtf16(text, static_cast<size_t>(range.location));
  const size_t toByte =
      utf8::byteOffsetOfUtf16(text, static_cast<size_t>(range.location + range.length));
  return std::pair{static_cast<int64_t>(utf8::scalarCount(text.substr(0, fromByte))),
                   static_cast<int64_t>(utf8::scalarCount(text.substr(0, toByte)))};
}

}  // namespace

std::optional<DBusTextClient::FieldText> DBusTextClient::fieldText() {
  if ((capabilities_ & kCapabilitySurroundingText) != 0 || !fieldAccess_.read) return std::nullopt;
  auto field = fieldAccess_.read(program_);
  if (!field) return std::nullopt;
  const auto count = static_cast<int64_t>(utf8::scalarCount(field->text));
  if (field->selectionStart < 0 || field->selectionEnd < field->selectionStart ||
      field->selectionEnd > count) {
    return std::nullopt;
  }
  return field;
}

void DBusTextClient::insertText(std::string_view text, TextRange replacementRange) {
  if (!surrounding_ && !replacementRange.isNotFound() && fieldAccess_.replace) {
    if (auto field = fieldText()) {
      if (auto scalars = scalarRange(field->text, replacementRange)) {
        if (fieldAccess_.replace(program_, scalars->first, scalars->second, text)) return;
      }
    }
  }
  if (surrounding_ && !replacementRange.isNotFound() && replacementRange.location >= 0 &&
      replacementRange.length >= 0) {
    const size_t fromByte =
        utf8::byteOffsetOfUtf16(*surrounding_, static_cast<size_t>(replacementRange.location));
    const size_t toByte = utf8::byteOffsetOfUtf16(
        *surrounding_, static_cast<size_t>(replacementRange.location + replacementRange.length));
    const auto from = static_cast<int64_t>(utf8::scalarCount(surrounding_->substr(0, fromByte)));
    const auto to = static_cast<int64_t>(utf8::scalarCount(surrounding_->substr(0, toByte)));
    const auto caret = static_cast<int64_t>(cursor_);
    const bool isSelection = cursor_ != anchor_ && from == std::min(cursor_, anchor_) &&
                             to == std::max(cursor_, anchor_);
    if (!isSelection && cursor_ == anchor_ && from <= caret && caret <= to && to - from > 0) {
      if (caret > from) {
        queue({ClientOp::Kind::deleteBefore, {}, static_cast<int32_t>(caret - from)});
      }
      if (to > caret) queue({ClientOp::Kind::deleteAfter, {}, static_cast<int32_t>(to - caret)});
      queue({ClientOp::Kind::commit, std::string(text), -1});
      surrounding_.reset();
      return;
    }
  }
  queue({ClientOp::Kind::commit, std::string(text), -1});
  // The application reports its new text later; until then the text before the caret is the old
  // one followed by the insertion.
  if (surrounding_) {
    const size_t at = utf8::byteOffsetOfScalar(*surrounding_, std::min(cursor_, anchor_));
    const size_t end = utf8::byteOffsetOfScalar(*surrounding_, std::max(cursor_, anchor_));
    surrounding_->replace(at, end - at, text);
    cursor_ = anchor_ = static_cast<uint32_t>(utf8::scalarCount(surrounding_->substr(0, at)) +
                                              utf8::scalarCount(text));
  }
}

void DBusTextClient::setMarkedText(std::string_view text, TextRange selectionRange,
                                   TextRange replacementRange) {
  static_cast<void>(replacementRange);
  int32_t cursor = static_cast<int32_t>(text.size());
  if (!selectionRange.isNotFound() && selectionRange.location >= 0) {
    cursor = static_cast<int32_t>(
        utf8::byteOffsetOfUtf16(text, static_cast<size_t>(selectionRange.location)));
  }
  queue({ClientOp::Kind::preedit, std::string(text), cursor});
}

void DBusTextClient::setSurroundingText(std::string text, uint32_t cursor, uint32_t anchor) {
  if (text.empty() && cursor == kUnknownPosition && anchor == kUnknownPosition) {
    surrounding_.reset();
    return;
  }
  surrounding_ = std::move(text);
  cursor_ = cursor;
  anchor_ = anchor;
}

TextRange DBusTextClient::selectedRange() {
  if (!surrounding_) {
    const auto field = fieldText();
    if (!field) return {};
    const size_t from =
        utf8::byteOffsetOfScalar(field->text, static_cast<size_t>(field->selectionStart));
    const size_t to =
        utf8::byteOffsetOfScalar(field->text, static_cast<size_t>(field->selectionEnd));
    const auto location = static_cast<int64_t>(utf8::utf16OffsetOfByte(field->text, from));
    return {location, static_cast<int64_t>(utf8::utf16OffsetOfByte(field->text, to)) - location};
  }
  const size_t from = utf8::byteOffsetOfScalar(*surrounding_, std::min(cursor_, anchor_));
  const size_t to = utf8::byteOffsetOfScalar(*surrounding_, std::max(cursor_, anchor_));
  const auto location = static_cast<int64_t>(utf8::utf16OffsetOfByte(*surrounding_, from));
  const auto end = static_cast<int64_t>(utf8::utf16OffsetOfByte(*surrounding_, to));
  return {location, end - location};
}

std::optional<std::string> DBusTextClient::substring(TextRange range) {
  if (range.isNotFound() || range.location < 0 || range.length < 0) return std::nullopt;
  if (!surrounding_) {
    const auto field = fieldText();
    if (!field) return std::nullopt;
    const size_t from = utf8::byteOffsetOfUtf16(field->text, static_cast<size_t>(range.location));
    const size_t to =
        utf8::byteOffsetOfUtf16(field->text, static_cast<size_t>(range.location + range.length));
    return field->text.substr(from, to - from);
  }
  const size_t from = utf8::byteOffsetOfUtf16(*surrounding_, static_cast<size_t>(range.location));
  const size_t to =
      utf8::byteOffsetOfUtf16(*surrounding_, static_cast<size_t>(range.location + range.length));
  return surrounding_->substr(from, to - from);
}

std::optional<platform::Rect> DBusTextClient::lineRect(int64_t index) {
  static_cast<void>(index);
  if (!caretPixels_) return std::nullopt;
  return convertCaret_ ? convertCaret_(*caretPixels_) : *caretPixels_;
}

std::optional<platform::Rect> DBusTextClient::firstRect(TextRange range) {
  if (range.isNotFound() || range.location < 0 || range.length <= 0) return lineRect(0);
  if (!surrounding_ || !characterRects_) return std::nullopt;
  const size_t byte = utf8::byteOffsetOfUtf16(*surrounding_, static_cast<size_t>(range.location));
  const auto scalar = static_cast<int64_t>(utf8::scalarCount(surrounding_->substr(0, byte)));
  const auto pixels = characterRects_(scalar);
  if (!pixels) return std::nullopt;
  return convertCaret_ ? convertCaret_(*pixels) : *pixels;
}

std::optional<TextClient::ContentPurpose> DBusTextClient::contentPurpose() {
  return ContentPurpose{(capabilities_ & kCapabilityPassword) != 0,
                        (capabilities_ & kCapabilitySensitive) != 0};
}

std::vector<ClientOp> DBusTextClient::takeOperations() {
  std::vector<ClientOp> taken;
  taken.swap(operations_);
  return taken;
}

}  // namespace torvik::imk
