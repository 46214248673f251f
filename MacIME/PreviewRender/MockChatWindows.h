#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvik {

// A text drawn into a mock window and where: one entry per drawn line, in window pixels (one
// pixel per point). What a recogniser should find there.
struct DrawnText {
  std::string text;
  QRectF rect;
};

// A desktop messenger window (icon rail, chat list, conversation pane) drawn off screen with
// known content, so that the capture step and the speaker attribution can be checked against
// what was drawn. Pure drawing; main thread (Qt's font machinery).
struct MockChatWindow {
  static constexpr int kWidth = 960;
  static constexpr int kHeight = 640;

  struct Message {
    bool mine = false;
    std::string text;
  };

  // "dark": dark colours; "single": the conversation pane alone; anything else: light.
  std::string style = "light";
  std::vector<std::pair<std::string, std::string>> chats;  // name, preview
  std::vector<Message> messages;                           // oldest first

  // The sample window: its style from $MOCK_STYLE (read now; "light" when unset), five chats
  // and six messages of which the user sent the second and the fifth.
  [[nodiscard]] static MockChatWindow makeDefault();

  // The window at 960 × 640 pixels (or at `size`, the conversation pane taking the difference);
  // `drawn`, when given, receives every text line drawn.
  [[nodiscard]] QImage render(std::vector<DrawnText>* drawn = nullptr,
                              QSize size = QSize(kWidth, kHeight)) const;
};

// The plainer chat window the timing run recognises: icon rail without icons, a chat list whose
// previews wrap instead of being cut, the conversation and a draft line; no search box and no
// timestamp. Light only, 960 × 640 pixels. Main thread (Qt's font machinery).
struct TimingMockWindow {
  static constexpr int kWidth = 960;
  static constexpr int kHeight = 640;

  std::vector<std::pair<std::string, std::string>> chats;  // name, preview
  std::vector<MockChatWindow::Message> messages;           // oldest first

  // The timing run's sample: three chats and the six messages of the default chat.
  [[nodiscard]] static TimingMockWindow makeDefault();

  [[nodiscard]] QImage render(std::vector<DrawnText>* drawn = nullptr) const;
};

// A scenario of the speaker-roles demo: one conversation whose last sender is known.
struct RoleScenario {
  struct Message {
    bool mine = false;
    std::string name;
    std::string text;
  };

  std::string name;   // the case label, naming the chat kind and who spoke last
  std::string title;  // drawn at the top
  bool group = false;    // other people's bubbles carry their names
  bool allLeft = false;  // every message left-aligned with an avatar and a name line
  bool mineKnown = false;  // the user's own messages are handed to the attribution
  std::optional<std::string> draft;  // the text standing in the input box
  std::vector<Message> messages;     // oldest first

  // The seven scenarios, built once.
  [[nodiscard]] static const std::vector<RoleScenario>& all();
};

// One conversation pane drawn from a scenario, always light.
struct RoleMockWindow {
  static constexpr int kWidth = 760;
  static constexpr int kHeight = 640;

  RoleScenario scenario;

  // The window at 760 × 640 pixels. The name lines of all-left scenarios end in a digit drawn
  // at random each time, as a chat's changing timestamps would.
  [[nodiscard]] QImage render(std::vector<DrawnText>* drawn = nullptr) const;
};

}  // namespace torvik
