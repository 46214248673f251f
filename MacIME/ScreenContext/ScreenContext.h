#pragma once

#include <QImage>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/Dispatch.h"
#include "IMECore/AI/ReplyVocabulary.h"
#include "MacIME/Panels/PanelImage.h"

namespace torvik {

// One capture of a chat window, packed for the reply flow, the reply panel, screenshot
// translation and the developer modes.
struct ScreenCapture {
  // The transcript of the recognised lines (at most 90 lines and 2800 characters); empty when the
  // capture was made without recognition.
  std::string text{};
  // How many lines were recognised (before the transcript's limits, for a capture made with
  // recognition; the transcript's non-empty lines after a later recognition); 0 without.
  int64_t lines = 0;
  // Whether `text` and `lines` come from recognition.
  bool recognized = false;
  // The recognised lines in the recogniser's order, positions normalised to `image`, `top` from
  // the top edge. Filled also for a capture without recognition; empty when recognition failed.
  std::vector<ScreenLine> layout{};
  // The conversation area of the window, or the whole window when none was found.
  QImage image{};
  // The upload JPEG of `image`; absent when scaling or encoding failed.
  std::optional<std::string> jpeg{};
  // `image` at most 900 pixels on its longer side, one point per pixel; null when scaling failed.
  std::shared_ptr<const PanelImage> thumbnail{};
  // Whether a conversation area was found and cut out.
  bool cropped = false;
  // The stage durations in whole milliseconds, as one line ("列窗口 12ms 截图 85ms 裁剪 6ms …").
  std::string timings{};
};

// Why a capture or a recognition has no result: one of the two failures of this module, or the
// window system's or the recogniser's own failure with its description.
struct ScreenContextError {
  enum class Kind { noPermission, noWindow, capture, recognition };

  Kind kind = Kind::noWindow;
  std::string detail{};  // capture, recognition: what went wrong

  // For the user, in the interface language: "没有屏幕录制权限", "没找到聊天窗口", or the
  // detail of a capture or recognition failure.
  [[nodiscard]] std::string message() const;

  friend bool operator==(const ScreenContextError&, const ScreenContextError&) = default;
};

// A rectangle in an image's pixels, origin at the top left.
struct PixelRect {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;

  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Turns the chat window the user is looking at into context for reply suggestions: grabs one
// window of the front application, cuts away the conversation list on the left, recognises the
// text lines and packs it all into a ScreenCapture. Holds no state.
//
// Recognition runs Tesseract ("chi_sim+eng") with one engine per recognising thread, kept for the
// thread's life since loading it costs about a second; screen text is upscaled and dark themes
// are inverted before recognition.
class ScreenContext {
 public:
  using Failure = ScreenContextError::Kind;
  using Error = ScreenContextError;
  template <typename T>
  using Result = std::expected<T, Error>;

  // Grabs the chat window and, when `ocr` is true, recognises it. Returns at once; `completion`
  // runs exactly once on the main thread (at once, on the calling thread, without permission).
  // Call it on the main thread.
  static void capture(bool ocr, std::function<void(Result<ScreenCapture>)> completion);

  // The record for a window image: the conversation area cut out, its lines recognised (with
  // `ocr` false the layout only, and a recognition failure leaves it empty), the upload JPEG,
  // thumbnail and timings. Slow; any thread. Fails only with `ocr` true, with the recogniser's
  // error.
  [[nodiscard]] static Result<ScreenCapture> makeCapture(const QImage& image, bool ocr);

  // Recognises `capture.image` on a background thread and hands back the record with `text`,
  // `lines` and `layout` replaced (kept as they were when recognition fails) and `recognized`
  // set, on the main thread. Never fails.
  static void recognizeLater(ScreenCapture capture,
                             std::function<void(ScreenCapture)> completion);

  // The transcript of the image's lines and the number of its non-empty lines.
  [[nodiscard]] static Result<std::pair<std::string, int64_t>> recognize(const QImage& image);

  // The image's text lines, in the recogniser's order; `fast` picks the quicker setting.
  [[nodiscard]] static Result<std::vector<ScreenLine>> recognizeLines(const QImage& image,
                                                                      bool fast);

  // The conversation area right of the divider between the conversation list and the open
  // conversation; none when no such area can be told apart.
  [[nodiscard]] static std::optional<PixelRect> chatRegion(const QImage& image);

  // The image shrunk to at most `maxSide` pixels on its longer side (never enlarged), as 32-bit
  // RGB without alpha; none when it cannot be drawn.
  [[nodiscard]] static std::optional<QImage> scaled(const QImage& image, double maxSide);

  // A JPEG of the image (quality 0.7), at most 768 pixels on the short side and 2048 on the long
  // side; none when scaling or encoding fails.
  [[nodiscard]] static std::optional<std::string> uploadJPEG(const QImage& image);

  // One small recognition whose result is dropped, so the user's first one is quick. Run it on
  // recognitionQueue(): the engine it loads belongs to the thread that ran it.
  static void warmUpOCR();

  // The serial queue on which captures and later recognitions run (user-initiated priority), so
  // that one recognition engine serves them all.
  [[nodiscard]] static platform::DispatchQueue& recognitionQueue();
};

}  // namespace torvik
