#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/AI/ReplyVocabulary.h"

namespace torvik {

// One answer read as it streams in, piece by piece. After each append(), completedReplies() and
// partialReply() give what ReplyTexts' functions of those names give for the whole answer so far.
class ReplyAnswerReader {
 public:
  virtual ~ReplyAnswerReader() = default;
  virtual void append(std::string_view piece) = 0;
  // The answer so far.
  [[nodiscard]] virtual const std::string& answer() const = 0;
  // Valid until the next append().
  [[nodiscard]] virtual const std::vector<ReplySuggestion>& completedReplies() = 0;
  [[nodiscard]] virtual std::optional<std::string> partialReply() = 0;
};

// What the reply requests take from the reply prompt and from the readers of the model's answer:
// the two messages of a request, and the replies found in a growing or finished answer. This base
// class builds empty messages and finds no replies; ReplyPromptTexts (ReplyPrompt.h) derives from
// it and is what MacAI uses unless its environment gives another.
//
// Threads: called on the main thread; implementations keep no state between calls (a reader keeps
// the state of its one answer).
class ReplyTexts {
 public:
  virtual ~ReplyTexts() = default;

  // The system prompt for a batch of replies (`round` 0 for the first) in the given tone, with an
  // English rendering of each when `wantEnglish`, for the chat context that goes with it.
  [[nodiscard]] virtual std::string system(ReplyTone tone, bool wantEnglish, int64_t round,
                                           ReplyContextKind context) const {
    static_cast<void>(tone), static_cast<void>(wantEnglish), static_cast<void>(round);
    static_cast<void>(context);
    return {};
  }

  // The user message: the conversation to answer, the recognised chat window text or the note
  // that a screenshot is attached, the speakers of the last turns and the note on the last line,
  // followed by the reply-language reminder.
  [[nodiscard]] virtual std::string userMessage(std::string_view conversation,
                                                const std::optional<std::string>& screen,
                                                bool imageAttached,
                                                const std::optional<std::string>& roles,
                                                const std::optional<std::string>& lastLine) const {
    static_cast<void>(conversation), static_cast<void>(screen), static_cast<void>(imageAttached);
    static_cast<void>(roles), static_cast<void>(lastLine);
    return {};
  }

  // The replies whose JSON objects are complete in the answer received so far, in order.
  [[nodiscard]] virtual std::vector<ReplySuggestion> completedReplies(
      std::string_view answer) const {
    static_cast<void>(answer);
    return {};
  }

  // The text of the reply still being written at the end of the answer so far, if any.
  [[nodiscard]] virtual std::optional<std::string> partialReply(std::string_view answer) const {
    static_cast<void>(answer);
    return std::nullopt;
  }

  // The replies of a whole answer: a JSON object with "replies", a bare JSON array, or plain lines.
  [[nodiscard]] virtual std::vector<ReplySuggestion> parse(std::string_view answer) const {
    static_cast<void>(answer);
    return {};
  }

  // A reader of one streamed answer. This one asks completedReplies() and partialReply() about the
  // whole answer at every piece; ReplyPromptTexts' reader carries on from where it stopped. It
  // refers to this object, which must outlive it.
  [[nodiscard]] virtual std::unique_ptr<ReplyAnswerReader> answerReader() const;
};

namespace detail {

class WholeAnswerReader final : public ReplyAnswerReader {
 public:
  explicit WholeAnswerReader(const ReplyTexts& texts) : texts_(texts) {}
  void append(std::string_view piece) override { answer_.append(piece); }
  [[nodiscard]] const std::string& answer() const override { return answer_; }
  [[nodiscard]] const std::vector<ReplySuggestion>& completedReplies() override {
    completed_ = texts_.completedReplies(answer_);
    return completed_;
  }
  [[nodiscard]] std::optional<std::string> partialReply() override {
    return texts_.partialReply(answer_);
  }

 private:
  const ReplyTexts& texts_;
  std::string answer_;
  std::vector<ReplySuggestion> completed_;
};

}  // namespace detail

inline std::unique_ptr<ReplyAnswerReader> ReplyTexts::answerReader() const {
  return std::make_unique<detail::WholeAnswerReader>(*this);
}

}  // namespace torvik
