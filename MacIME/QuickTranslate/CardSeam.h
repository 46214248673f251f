#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/Geometry.h"
#include "MacIME/InputController/SeamSlot.h"

namespace torvik {

// What the translate card does for its kind of content.
enum class TranslateCardMode { translate, reply, summary, extract };

// One card to open: the text it is about and where it came from.
struct TranslateCardRequest {
  // The selected (or recognised) text, trimmed; shown as the card's source.
  std::string source{};
  // The card's heading, already in the interface language ("选中翻译", "帮我回复", "总结" …).
  std::string title{};
  // What the card is placed against (below it, 12 points apart): the bar's frame at the press.
  // y-up desktop points.
  platform::Rect anchor{};
  TranslateCardMode mode = TranslateCardMode::translate;
  // A screenshot's JPEG for a summary of a picture with little text; none for selections.
  std::optional<std::string> imageJPEG = std::nullopt;
  // The selection lies in an editable field: a translation may be written back over it.
  bool replaceable = false;
  // The application that holds the selection: its program name and process, where known.
  std::optional<std::string> bundle = std::nullopt;
  std::optional<int32_t> pid = std::nullopt;
};

// The translate card and the flows behind it (translation, replies, summary, extracted text,
// word look-up, copy, replace), as the selection controller drives them. The base class answers
// as a process without the card would: nothing opens, nothing is visible. The card installs its
// own with setShared() at start-up.
//
// Threads: main thread only.
class TranslateCardFlows {
 public:
  virtual ~TranslateCardFlows() = default;
  [[nodiscard]] static TranslateCardFlows& shared() { return *seam::slot<TranslateCardFlows>(); }
  // Null restores the inert default.
  static void setShared(std::shared_ptr<TranslateCardFlows> flows) {
    seam::install(std::move(flows));
  }

  // Opens the card for `request` (replacing any card shown) and starts its work; results of
  // the previous card are dropped.
  virtual void showCard(TranslateCardRequest request) { static_cast<void>(request); }
  // Opens the card with only `title` and a message below `anchor` (replacing any card shown):
  // loading while something is still being prepared for it, or `failed`. Starts no work.
  virtual void showCardMessage(std::string title, const platform::Rect& anchor, bool failed,
                               std::string message) {
    static_cast<void>(title);
    static_cast<void>(anchor);
    static_cast<void>(failed);
    static_cast<void>(message);
  }
  // Hides the card and drops its pending work (Escape, a click outside it).
  virtual void closeCard() {}
  [[nodiscard]] virtual bool cardVisible() const { return false; }
  // The card's frame on screen in y-up desktop points; none while hidden.
  [[nodiscard]] virtual std::optional<platform::Rect> cardFrame() const { return std::nullopt; }
};

}  // namespace torvik
