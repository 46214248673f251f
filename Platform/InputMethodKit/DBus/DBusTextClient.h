#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "InputMethodKit/TextClient.h"

namespace torvik::imk {

// What the controller does to a client, as the frontend applies it.
struct ClientOp {
  // composition: the composition as typed (InputController::compositionAsTyped()), sent when it
  // changes. deleteBefore, deleteAfter: delete `cursor` characters (Unicode scalars) before or
  // after the caret; a replacement of a range around the caret is sent as these and a commit.
  enum class Kind : uint32_t {
    commit = 1,
    preedit = 2,
    composition = 3,
    deleteBefore = 4,
    deleteAfter = 5
  };
  Kind kind = Kind::commit;
  std::string text;
  // preedit: the caret inside the text, in UTF-8 bytes; deleteBefore, deleteAfter: how many
  // characters; otherwise -1.
  int32_t cursor = -1;
  friend bool operator==(const ClientOp&, const ClientOp&) = default;
};

// A client text field reached through a frontend over the bus. It keeps what the frontend last
// reported about the field (program, capabilities, text around the caret, caret rectangle) to
// answer the controller's questions at once, and collects what the controller does to the field
// as operations for the frontend to apply.
//
// Threads: main thread only.
class DBusTextClient final : public TextClient {
 public:
  // fcitx5's capability flags that mark a field to keep out of.
  static constexpr uint64_t kCapabilityPassword = uint64_t{1} << 3;
  static constexpr uint64_t kCapabilitySensitive = uint64_t{1} << 36;
  // fcitx5's flag of a client that reports the text around the caret.
  static constexpr uint64_t kCapabilitySurroundingText = uint64_t{1} << 6;

  // Converts a caret rectangle in root-window pixels (y down) into y-up desktop points.
  using CaretConverter = std::function<platform::Rect(const platform::Rect& pixels)>;
  // Called when the first operation of a new batch is queued; the owner sends the batch later.
  using OnOperation = std::function<void()>;
  // The rectangle (root-window pixels, y down) of the character at a scalar offset of the
  // field's text, where something other than the frontend can tell; none when nothing can.
  using CharacterRects = std::function<std::optional<platform::Rect>(int64_t scalarOffset)>;
  // The field reached another way (the desktop's accessibility service), for clients whose
  // frontend reports no text around the caret: its text with the selection [start, end) in
  // Unicode scalars, and a replacement of the scalars [from, to) that leaves the caret after the
  // new text. Each is given the client's program, to touch only a field of that program; none
  // and false when the field cannot be reached.
  struct FieldText {
    std::string text;
    int64_t selectionStart = 0;
    int64_t selectionEnd = 0;
  };
  struct FieldAccess {
    std::function<std::optional<FieldText>(const std::string& program)> read;
    std::function<bool(const std::string& program, int64_t from, int64_t to, std::string_view text)>
        replace;
  };

  DBusTextClient(CaretConverter convertCaret, OnOperation onOperation);

  // A replacement range around the caret goes to the frontend as deletions before and after the
  // caret and a commit; the field's text is then unknown until the frontend reports it again, so
  // that what the application did is read back, not assumed. In a client without surrounding
  // text a range goes through the FieldAccess where it reaches the field. Any other range (or
  // none, or a field whose text is unknown) inserts at the caret.
  void insertText(std::string_view text, TextRange replacementRange) override;
  void setMarkedText(std::string_view text, TextRange selectionRange,
                     TextRange replacementRange) override;
  // In a client without surrounding text, both are read through the FieldAccess.
  [[nodiscard]] TextRange selectedRange() override;
  [[nodiscard]] std::optional<std::string> substring(TextRange range) override;
  [[nodiscard]] std::optional<platform::Rect> lineRect(int64_t index) override;
  // An empty range: the caret. A character: from the CharacterRects source, counted in the text
  // the frontend reported; none without either.
  [[nodiscard]] std::optional<platform::Rect> firstRect(TextRange range) override;
  [[nodiscard]] std::string bundleIdentifier() override { return program_; }
  [[nodiscard]] std::optional<ContentPurpose> contentPurpose() override;

  // What the frontend reports. The surrounding text's cursor and anchor count Unicode scalars;
  // an empty text with both at kUnknownPosition means the frontend does not know the text (an
  // empty text with both at 0 is an empty field).
  void setProgram(std::string program) { program_ = std::move(program); }
  void setCapabilities(uint64_t capabilities) { capabilities_ = capabilities; }
  static constexpr uint32_t kUnknownPosition = 0xFFFFFFFF;
  void setSurroundingText(std::string text, uint32_t cursor, uint32_t anchor);
  void setCaretRect(platform::Rect pixels) { caretPixels_ = pixels; }
  void setCharacterRects(CharacterRects rects) { characterRects_ = std::move(rects); }
  void setFieldAccess(FieldAccess access) { fieldAccess_ = std::move(access); }

  // The operations queued since the last call, in order.
  [[nodiscard]] std::vector<ClientOp> takeOperations();

 private:
  void queue(ClientOp op);
  // The field's text read through the FieldAccess, when the client reports none of its own.
  [[nodiscard]] std::optional<FieldText> fieldText();

  CaretConverter convertCaret_;
  OnOperation onOperation_;
  std::string program_;
  uint64_t capabilities_ = 0;
  std::optional<std::string> surrounding_;
  uint32_t cursor_ = 0;
  uint32_t anchor_ = 0;
  std::optional<platform::Rect> caretPixels_;
  CharacterRects characterRects_;
  FieldAccess fieldAccess_;
  std::vector<ClientOp> operations_;
};

}  // namespace torvik::imk
