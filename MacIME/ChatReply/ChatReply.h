#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Clock.h"
#include "Foundation/Geometry.h"
#include "IMECore/AI/MacAI.h"
#include "IMECore/AI/ReplyVocabulary.h"
#include "InputMethodKit/TextClient.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/Panels/PanelImage.h"
#include "MacIME/Panels/ReplyModel.h"

namespace torvik {

class TorvikInputController;

// What a capture of the chat window gives the reply: the recognised text and lines, the picture
// (whole or cropped to the conversation), its upload JPEG and thumbnail, and the stage times.
struct ReplyCapture {
  std::string text{};
  int64_t lines = 0;
  bool recognized = false;
  std::vector<ScreenLine> layout{};
  std::shared_ptr<const PanelImage> image = nullptr;
  std::optional<std::string> jpeg = std::nullopt;
  std::shared_ptr<const PanelImage> thumbnail = nullptr;
  bool cropped = false;
  std::string timings{};
  // The capture's own record, for a later recognition of the same picture.
  std::shared_ptr<const void> source = nullptr;
};

// The window of the reply panel, as the flow drives it. Frames are y-up desktop points.
class ReplyPanelWindow {
 public:
  virtual ~ReplyPanelWindow() = default;
  [[nodiscard]] virtual bool visible() const = 0;
  // Shows the panel next to `anchor` (above it when it fits, 6 points away), or only resizes it
  // where the user moved it; gives its frame then.
  virtual platform::Rect show(const platform::Rect& anchor) = 0;
  [[nodiscard]] virtual bool userMoved() const = 0;
  virtual void moveTo(platform::Point origin) = 0;
  virtual void hide() = 0;
  // One step of the user's drag (the window reads the pointer) and its end; the frame after it.
  virtual void drag() = 0;
  virtual platform::Rect dragEnded() = 0;
  // Whether a drag is under way: the panel is not placed meanwhile.
  [[nodiscard]] virtual bool dragging() const { return false; }
};

// The chat reply: Control-Shift-R (or the menu's entry) in a text field opens the reply panel for
// the message to answer, read from the selection, the clipboard or the text before the caret,
// with the chat window read by capture and text recognition when the setting "replyContextMode"
// asks; the suggestions stream into the panel from the AI service. The panel's controls and keys
// switch tone, language and source, fill a suggestion into the field in place of the previous
// fill, take it back with Escape or pick it and close. A plain Return in a chat application's
// field records what was sent in the sent-message log, for the reply context and the style notes.
//
// The panel serves one field at a time: opening it in another field takes it over. Stale capture
// and stream results are dropped by two counters, each also gated on the panel being visible.
//
// Threads: main thread only; every callback arrives there.
class ChatReply final : public ChatReplyFeatures {
 public:
  // Where the message to answer comes from, in the order of the automatic choice and the source
  // switch.
  enum class Source { selection, clipboard, context, screen };
  static constexpr Source kAllSources[] = {Source::selection, Source::clipboard, Source::context,
                                           Source::screen};
  // The source's title in the interface language, and its source text (the key the panel's
  // model holds).
  [[nodiscard]] static std::string title(Source source);
  [[nodiscard]] static std::string_view titleKey(Source source);

  using CaptureResult = std::expected<ReplyCapture, std::string>;
  struct Environment {
    // The window; null: a panel that is only "shown" in the flow's own record (headless).
    std::shared_ptr<ReplyPanelWindow> panel = nullptr;
    // The request service; null: MacAI::shared() at each request.
    MacAI* ai = nullptr;
    // The clipboard's plain text, and a write of it; null: empty, and nothing written.
    std::function<std::string()> readClipboard = nullptr;
    std::function<void(const std::string&)> writeClipboard = nullptr;
    // Captures the front chat window (with text recognition when asked); `done` runs once on the
    // main thread with the capture or the failure's text. Null: no chat window can be read.
    std::function<void(bool ocr, std::function<void(CaptureResult)> done)> capture = nullptr;
    // Recognises the text of a capture made without recognition; `done` runs once on the main
    // thread with the updated capture. Null: the capture comes back marked recognised, unchanged.
    std::function<void(ReplyCapture, std::function<void(ReplyCapture)> done)> recognizeLater =
        nullptr;
    // Shows the full picture of the chat window, or with null closes the one shown; null: nothing
    // shows.
    std::function<void(std::shared_ptr<const PanelImage>)> zoomImage = nullptr;
    // The attached screens' usable areas; null: platform::screens().
    std::function<std::vector<platform::Rect>()> screenAreas = nullptr;
    // Where the pointer is (y-up desktop points), for the hints of the style notes.
    std::function<platform::Rect()> pointer = nullptr;
    // Null: the system clock.
    std::shared_ptr<const platform::Clock> clock = nullptr;
  };

  explicit ChatReply(Environment environment);
  ~ChatReply() override;

  // Installs a flow over the Qt panel, the clipboard and the window capture as the controller's
  // chat reply, and the user's reply files.
  static void start();

  [[nodiscard]] ReplyModel& model() { return model_; }

  // ---- ChatReplyFeatures ---------------------------------------------------------------------
  [[nodiscard]] bool offersReply() const override { return true; }
  [[nodiscard]] bool replyPanelVisible() const override;
  bool handleReplyKey(TorvikInputController& controller, uint16_t keyCode, std::string_view chars,
                      uint64_t flags) override;
  void openReply(TorvikInputController& controller) override {
    openReply(controller, std::nullopt, std::nullopt);
  }
  void recordSentMessage(TorvikInputController& controller) override;
  void noteMessageSent(std::string_view bundle) override;
  void openStyleFile() override;
  // The panel closes when the user turns to another application than the one it answers.
  void controllerActivated(TorvikInputController& controller) override;

  // ---- The flow --------------------------------------------------------------------------------
  // Opens the panel and starts a request; no source: the first of selection, clipboard and text
  // before the caret that has text; no anchor: the caret. Returns at once.
  void openReply(TorvikInputController& controller, std::optional<Source> source,
                 std::optional<platform::Rect> anchor);
  struct SourceText {
    std::string text;
    std::optional<imk::TextRange> range;
  };
  // A source's text now (trimmed) and, for the selection and the text before the caret, its
  // range in the field.
  [[nodiscard]] SourceText replyText(TorvikInputController* controller, Source source);
  void requestReplies(int64_t round);

  // ---- The panel -------------------------------------------------------------------------------
  void showReplyPanel();
  void pickReply(int64_t index);
  bool fillReply(int64_t index);
  void cancelReply();
  void closeReply();
  void cycleReplySource();
  void setSendImage(bool on);
  void stepReply(int64_t step);
  // Where the last fill `text` stands now, near `range`; none when it is gone.
  [[nodiscard]] static std::optional<imk::TextRange> locateFilled(std::string_view text,
                                                                  imk::TextRange range,
                                                                  imk::TextClient& client);

  // What tests read.
  [[nodiscard]] Source replySource() const { return source_; }
  [[nodiscard]] const std::string& replyConversation() const { return conversation_; }
  [[nodiscard]] int64_t replyRound() const { return round_; }
  struct Fill {
    imk::TextRange range;
    std::string text;
  };
  [[nodiscard]] const std::optional<Fill>& sharedAutoFill() const { return autoFill_; }
  [[nodiscard]] const std::optional<ReplyCapture>& replyCapture() const { return capture_; }

 private:
  void loadReplySource();
  void updateContextNote();
  void captureFinished(CaptureResult result);
  void appendReplies(const std::vector<ReplySuggestion>& replies);
  void streamEnded(MacAI::RepliesResult result, double startedAt, const std::string& kind);
  void wireModel();
  void placePanel();
  void savePanelOffset(const platform::Rect& frame);
  // The controller the panel serves when it is still active; null otherwise.
  [[nodiscard]] TorvikInputController* controller() const;
  [[nodiscard]] imk::TextClient* client() const;
  // Puts `text` into the field in place of `range` (kNotFound: where the caret is).
  void replaceInField(TorvikInputController& controller, std::string_view text,
                      imk::TextRange range);
  [[nodiscard]] double monotonicNow() const;
  [[nodiscard]] MacAI& ai() const;
  [[nodiscard]] std::vector<platform::Rect> screenAreas() const;

  // Before the environment: the panel draws this model and goes first.
  ReplyModel model_;
  Environment environment_;
  bool shownHeadless_ = false;

  std::weak_ptr<TorvikInputController> owner_;
  Source source_ = Source::clipboard;
  std::string conversation_;
  std::optional<imk::TextRange> range_;
  int64_t round_ = 0;
  int64_t request_ = 0;
  // The reply language last chosen when the settings could not store it: it holds over the
  // stored one until a later choice is stored.
  std::optional<ReplyLanguage> unstoredLanguage_;
  platform::Rect rect_{};
  std::optional<ReplyCapture> capture_;
  int64_t captureToken_ = 0;
  double startedAt_ = 0;
  std::optional<ReplyTask> task_;
  double draftLaidOutAt_ = -1e300;
  std::optional<std::string> appBundle_;
  std::optional<Fill> autoFill_;
  std::optional<std::string> autoFillReplaced_;
  platform::Point baseOrigin_{};

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace torvik
