#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/AI/ReplyTexts.h"
#include "IMECore/AI/ReplyVocabulary.h"

namespace torvik {

// The language of the AI reply feature: the two messages of a reply request (the system prompt
// with persona, tone, language rule, answer format, reading rules for the chat context and the
// user's own way of writing; the user message with the conversation and what was read from the
// chat window), the positional transcript of recognised screen lines, and the readers of the
// model's answer (a finished answer, or one still streaming in).
//
// Threads: the state is process-wide and belongs to the main thread, where every builder runs.
// The answer readers (parse, completedReplies, partialReply, scanReplies) read no state and may
// run anywhere.
namespace ReplyPrompt {

// The built-in persona.
extern const std::string_view kDefaultStyle;
// Earlier built-in personas: a user's style file holding one of them means no custom style.
extern const std::span<const std::string_view> kLegacyDefaultStyles;

struct State {
  // The persona from the user's reply style file; none: the built-in persona.
  std::optional<std::string> customStyle = std::nullopt;
  // The language replies must be written in; rewritten from the setting before every request.
  ReplyLanguage language = ReplyLanguage::automatic;
  // The user's style notes and recent messages, which make replies sound like the user.
  std::optional<std::string> speakerStyle = std::nullopt;
  std::vector<std::string> speakerSamples{};
  // With chat context, ask for an object with a short summary of who spoke last before the
  // replies (both switches are changed only by the developer modes).
  bool contextSummary = true;
  bool shortSummary = true;
};

// The process's state. Main thread only.
[[nodiscard]] State& state();
// Back to the initial state. For tests.
void resetState();

// The system prompt of a reply request: persona (`style` when it has text, else the custom
// style, else the built-in one), tone, language rule, order and format of the answer, the
// regeneration note for a later batch (`round` above 0), the reading rules for the chat context,
// the speaker section and, with a fixed reply language, its closing reminder.
[[nodiscard]] std::string system(ReplyTone tone, bool wantEnglish, int64_t round,
                                 ReplyContextKind context,
                                 std::optional<std::string_view> style = std::nullopt);

// The user message without the language reminder: the conversation to answer (its last 1500
// characters) framed by the note that a screenshot is attached (with the local speakers when
// `roles` is given) or by the recognised window text, plus the note on the last line.
[[nodiscard]] std::string userMessageBody(std::string_view conversation,
                                          const std::optional<std::string>& screen,
                                          bool imageAttached,
                                          const std::optional<std::string>& roles,
                                          const std::optional<std::string>& lastLine);
// userMessageBody() followed by languageReminder().
[[nodiscard]] std::string userMessage(std::string_view conversation,
                                      const std::optional<std::string>& screen, bool imageAttached,
                                      const std::optional<std::string>& roles,
                                      const std::optional<std::string>& lastLine);

// The language paragraph of the system prompt; ends with a line break.
[[nodiscard]] std::string languageRule(ReplyLanguage language);
// The reminder that closes the user message; empty for the automatic language.
[[nodiscard]] std::string languageReminder();
// The section that makes replies sound like the user; empty without style notes or samples.
[[nodiscard]] std::string speakerSection();
// The last 1500 characters of `text`.
[[nodiscard]] std::string conversation(std::string_view text);
// The non-blank lines in reading order as "[x <minX>-<maxX>] <text>", keeping the bottom lines
// (the newest messages) that fit in `maxLines` lines and `maxChars` characters (counting one
// line break between lines), joined with "\n".
[[nodiscard]] std::string screenTranscript(std::vector<ScreenLine> lines, int64_t maxLines,
                                           int64_t maxChars);
// The text of a user-edited file without its comment lines (first non-blank character "#"),
// trimmed; none when nothing is left.
[[nodiscard]] std::optional<std::string> style(std::string_view editable);
// The sampling temperature of a batch: 0.8 for the first, 1.0 for later ones.
[[nodiscard]] double temperature(int64_t round);

// ---- Reading the answer ------------------------------------------------------------------------

// What the streaming scanner found: the replies of the completed objects, and the byte offset of
// the reply object still open at the end, if any.
struct Scan {
  std::vector<ReplySuggestion> items{};
  std::optional<size_t> openObject = std::nullopt;
};

// An answer read as it streams in. After each append(), scan() and partialReply() give what
// scanReplies() and partialReply() below give for the whole answer so far, but each looks only at
// the bytes that arrived since it was last asked (and at a reply object's bytes once more when it
// closes), so an answer read piece by piece costs about what reading it once does. One thread at
// a time.
class AnswerStream {
 public:
  void append(std::string_view piece) { answer_.append(piece); }
  [[nodiscard]] const std::string& answer() const { return answer_; }
  // Valid until the next append().
  [[nodiscard]] const Scan& scan();
  [[nodiscard]] std::optional<std::string> partialReply();

 private:
  // Where the scanner stands in the reply array.
  struct Walk {
    std::optional<size_t> bracket = std::nullopt;  // the array's "["
    size_t bracketSearch = 0;  // where the "[" is looked for next
    size_t next = 0;           // the next byte to look at
    bool inString = false;
    bool escaped = false;
    bool closed = false;  // the array has ended
    int64_t depth = 0;
    std::optional<size_t> objectStart = std::nullopt;
  };
  // The open reply object: its bytes decoded so far, where its "text" member is looked for and
  // how much of that member's value is read.
  struct OpenReply {
    size_t object = 0;     // the object's first byte in the answer
    size_t decodedTo = 0;  // the answer's bytes decoded into `decoded`
    std::string decoded{};
    enum class Seek { name, colon, quote } seek = Seek::name;
    size_t candidate = 0;  // the "text" whose colon or quote is awaited
    size_t at = 0;         // in `decoded`: where seeking goes on
    std::optional<size_t> valueNext = std::nullopt;  // in `decoded`: the value's next unread byte
    std::string value{};   // the value read so far, decoded
    bool ended = false;    // a closing quote or a bad escape ended it
  };

  void findValue(OpenReply& open) const;

  std::string answer_;
  Scan scan_;
  std::optional<size_t> member_;  // where "replies" first occurs
  size_t memberSearch_ = 0;
  Walk walk_;
  std::optional<OpenReply> open_;
};

// Scans the bytes of a (possibly partial) answer for the reply objects of its reply array: the
// array after the member name "replies" when it occurs, else the first array. Strings, escapes
// included, are skipped, so braces in them do not count. Reads nothing outside `answer`.
[[nodiscard]] Scan scanReplies(std::string_view answer);
// The replies of a finished answer: the "replies" of a JSON object, else a JSON array of reply
// objects, else the first three non-empty plain lines stripped of list markers.
[[nodiscard]] std::vector<ReplySuggestion> parse(std::string_view answer);
// The replies whose objects are complete in the answer so far, in order.
[[nodiscard]] std::vector<ReplySuggestion> completedReplies(std::string_view answer);
// The "text" of the reply object still being written, its escapes decoded (line breaks shown as
// spaces), trimmed; none when no object is open or its text has not begun or is blank.
[[nodiscard]] std::optional<std::string> partialReply(std::string_view answer);

}  // namespace ReplyPrompt

// The reply prompt and answer readers above as the request service takes them. The service uses
// it unless given another. Main thread only, as the prompt state.
class ReplyPromptTexts final : public ReplyTexts {
 public:
  [[nodiscard]] std::string system(ReplyTone tone, bool wantEnglish, int64_t round,
                                   ReplyContextKind context) const override;
  [[nodiscard]] std::string userMessage(std::string_view conversation,
                                        const std::optional<std::string>& screen,
                                        bool imageAttached, const std::optional<std::string>& roles,
                                        const std::optional<std::string>& lastLine) const override;
  [[nodiscard]] std::vector<ReplySuggestion> completedReplies(
      std::string_view answer) const override;
  [[nodiscard]] std::optional<std::string> partialReply(std::string_view answer) const override;
  [[nodiscard]] std::vector<ReplySuggestion> parse(std::string_view answer) const override;
  // A reader over ReplyPrompt::AnswerStream.
  [[nodiscard]] std::unique_ptr<ReplyAnswerReader> answerReader() const override;
};

}  // namespace torvik
