#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/AI/ReplyVocabulary.h"

namespace torvik {

// Who said a message bubble of a chat window; the raw value is the label the transcript uses.
enum class ChatSpeaker { me, them, system, unknown };

[[nodiscard]] std::string_view rawValue(ChatSpeaker speaker);
// The speaker whose raw value is exactly `raw` ("我", "对方", "提示", "？"), or nothing.
[[nodiscard]] std::optional<ChatSpeaker> chatSpeakerFromRaw(std::string_view raw);

// One attributed message bubble. A sender name found above a group chat bubble is put in front
// of its text as "（name）". `byMine` is true when `me` rests on a match with a message the user
// sent. `minX` is the bubble's first line's left edge, `maxX` the largest right edge of its lines.
struct ChatTurn {
  ChatSpeaker speaker = ChatSpeaker::unknown;
  std::string text{};
  bool byMine = false;
  double minX = 0;
  double maxX = 0;

  friend bool operator==(const ChatTurn&, const ChatTurn&) = default;
};

// Rebuilds a conversation from the recognised lines of a chat window: groups the lines into
// bubbles, finds the column's left and right edges, attributes every bubble to the user, the
// other side, a centred notice or nobody (using its side and the messages the user is known to
// have sent), and drops the unsent draft of the input box. Every function is pure and may run
// on any thread.
namespace ChatRoles {

// The turns of the capture, top to bottom. `mine`: the user's recently sent messages in this
// chat application; `draft`: the text in the chat input box, when known.
[[nodiscard]] std::vector<ChatTurn> turns(std::vector<ScreenLine> lines,
                                          std::span<const std::string> mine,
                                          const std::optional<std::string>& draft);
// The last turn that is not a notice.
[[nodiscard]] std::optional<ChatTurn> last(std::span<const ChatTurn> turns);
// True when at least two turns are attributed to the user or the other side.
[[nodiscard]] bool confident(std::span<const ChatTurn> turns);
// One labelled line per turn ("我：", "对方：", "〔notice〕", "？[x a-b]："), keeping the last
// turns that fit in `maxChars` characters (counting a line break between lines), top to bottom.
[[nodiscard]] std::string transcript(std::span<const ChatTurn> turns, int64_t maxChars);
// One sentence on who sent the last message (and, when it was the user, what the other side
// said before); nothing when the last turn is undecided or there is none.
[[nodiscard]] std::optional<std::string> lastLine(std::span<const ChatTurn> turns);
// Whether the normalised `text` is one of the user's normalised sent messages: equal, or one
// containing the other when both have at least 4 characters.
[[nodiscard]] bool matchesMine(std::string_view text, std::span<const std::string> mine);
// The comparison form of a text: only its letters, marks, numbers and CJK ideographs
// (U+3400 to U+9FFF), lower-cased.
[[nodiscard]] std::string normalize(std::string_view text);

}  // namespace ChatRoles

}  // namespace torvik
