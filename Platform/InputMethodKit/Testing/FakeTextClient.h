#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "InputMethodKit/TextClient.h"

namespace torvik::imk {

// A scripted text field for tests: it keeps the committed text with a caret and the marked text
// as a real single-line field would, records every call made to it, and answers the questions
// from what the test set. Ranges are UTF-16 units, as TextClient counts them.
class FakeTextClient final : public TextClient {
 public:
  struct Call {
    enum class Kind { insertText, setMarkedText };
    Kind kind = Kind::insertText;
    std::string text;
    TextRange selectionRange;  // setMarkedText only
    TextRange replacementRange;
    friend bool operator==(const Call&, const Call&) = default;
  };

  explicit FakeTextClient(std::string bundleIdentifier = "fake.client");

  void insertText(std::string_view text, TextRange replacementRange) override;
  void setMarkedText(std::string_view text, TextRange selectionRange,
                     TextRange replacementRange) override;
  [[nodiscard]] TextRange selectedRange() override;
  [[nodiscard]] std::optional<std::string> substring(TextRange range) override;
  [[nodiscard]] std::optional<platform::Rect> lineRect(int64_t index) override;
  [[nodiscard]] std::optional<platform::Rect> firstRect(TextRange range) override;
  [[nodiscard]] std::string bundleIdentifier() override { return bundleIdentifier_; }
  [[nodiscard]] std::optional<ContentPurpose> contentPurpose() override { return purpose_; }

  // The field's committed text, its caret (UTF-16 units) and the marked text shown now.
  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] const std::string& markedText() const { return marked_; }
  [[nodiscard]] int64_t caret() const { return caret_; }
  // Every call in order, and the texts inserted.
  [[nodiscard]] const std::vector<Call>& calls() const { return calls_; }
  [[nodiscard]] std::vector<std::string> insertedTexts() const;
  [[nodiscard]] size_t markedTextCallCount() const;
  void clearCalls() { calls_.clear(); }

  // Script: the field's content and caret (the caret clamped to the text), whether the client
  // answers selectedRange() and substring() at all, the caret rectangle it reports, and what it
  // declares about the field.
  void setText(std::string text, std::optional<int64_t> caret = std::nullopt);
  // Selects `length` units from `location` (clamped); typing replaces the selection.
  void setSelection(int64_t location, int64_t length);
  void setAnswersQueries(bool answers) { answersQueries_ = answers; }
  void setCaretRect(std::optional<platform::Rect> rect) { caretRect_ = rect; }
  void setContentPurpose(std::optional<ContentPurpose> purpose) { purpose_ = purpose; }

 private:
  std::string bundleIdentifier_;
  std::string text_;
  std::string marked_;
  int64_t caret_ = 0;
  int64_t selection_ = 0;
  bool answersQueries_ = true;
  std::optional<platform::Rect> caretRect_;
  std::optional<ContentPurpose> purpose_;
  std::vector<Call> calls_;
};

}  // namespace torvik::imk
