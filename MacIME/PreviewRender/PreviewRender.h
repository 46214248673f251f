#pragma once

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "MacIME/Panels/CandidateModel.h"
#include "MacIME/QuickTranslate/WordTapText.h"

class QWidget;

namespace torvik {

class InputSession;
class PinyinEngine;
struct Candidate;

// The developer command-line modes of the input method and the helpers they share. A mode renders
// panels to PNG files, runs a self-test or measures a road, prints its report on standard output
// (items joined by one space) and ends the program; the input-method server is never started.
//
// Threads: main thread, with a QApplication whose main queue runs on Qt's event loop.
namespace PreviewRender {

// Runs the mode that `arguments` (the command line without the program path) ask for
// (DeveloperModes) and gives its exit status: 0 when the run completed, 1 when a precondition or
// a pass rule failed. A mode this build does not carry prints one line saying so and gives 1.
// None when no mode is asked for: nothing is printed and start-up goes on.
[[nodiscard]] std::optional<int> runIfRequested(std::span<const std::string> arguments);

// Prints one report line and flushes it, so that a mode's lines come out as they happen.
void say(const std::string& line);

// Processes the application's events (and the main queue's work) for `seconds`.
void pump(double seconds);

// The view at its size hint on a margin of 12 points of sRGB grey 0.93 on every side, one pixel
// per point. The view is resized to its size hint.
[[nodiscard]] QImage renderImage(QWidget& view);

// renderImage() written to `path` as a PNG file, replacing a file of that name atomically. Every
// failure is silent (a missing folder included) and leaves the file as it was.
void render(QWidget& view, const std::filesystem::path& path);

// The image written to `path` as a PNG file in the same way; nothing for a null image.
void writePNG(const QImage& image, const std::filesystem::path& path);

// The median of `values` (seconds): the element at index count / 2 once sorted, so the upper
// one of an even count; 0 for none.
[[nodiscard]] double median(std::vector<double> values);

// A candidate text with an optional gloss and note, as sample tables list them.
struct SampleCandidate {
  std::string text;
  std::optional<std::string> gloss;
  bool isEnglish = false;
  std::optional<std::string> note = std::nullopt;
};

// Bar cells numbered from 1: cell n gets id n and label "n + 1".
[[nodiscard]] std::vector<CandidateItem> items(std::span<const SampleCandidate> samples);

// One bar page of a sample table: the cells from `start` to the smaller of start + 7 and the
// table's end, id their index, label "1"… when `labels`, glosses only when `learning`, notes kept.
[[nodiscard]] std::vector<CandidateItem> page(std::span<const SampleCandidate> table, int64_t start,
                                              bool labels, bool learning);

// Existing cells renumbered: labels "1"…, not English, no meaning; id, text, gloss and note kept.
[[nodiscard]] std::vector<CandidateItem> renumbered(std::span<const CandidateItem> cells);

// The cell of the engine candidate at position `n` (barItem without translating).
[[nodiscard]] CandidateItem item(const Candidate& candidate, int64_t n, const PinyinEngine& engine);

// Translates a text, waiting for the answer; none when there is none in time.
using BlockingTranslate = std::function<std::optional<std::string>(std::string_view)>;

// The bar cell of the engine candidate `candidate` at position `i`: id i, label "i + 1", its
// text, the engine's gloss (none for a sentence), and for the first cell with `translateFirst`
// and still no gloss, the translation of its text by `translate` (null: translateSync()); the
// note is the candidate's comment unless the comment marks a typo correction.
[[nodiscard]] CandidateItem barItem(const PinyinEngine& engine, bool translateFirst, int64_t i,
                                    const Candidate& candidate,
                                    const BlockingTranslate& translate = nullptr);

// The unlabelled cells of the session's candidates lo..<hi (within its result), glossed by the
// engine only when `learning` and not for sentences; nothing is translated.
[[nodiscard]] std::vector<CandidateItem> rowItems(const InputSession& session, bool learning,
                                                  const PinyinEngine& engine, int64_t lo,
                                                  int64_t hi);

// The tokens whose word is exactly "feature" or "drag" (case-sensitive, punctuation aside), in
// order, repeats kept: the words the translate-card previews show as tapped.
[[nodiscard]] std::vector<WordTapText::Token> tapWords(std::span<const WordTapText::Token> tokens);

}  // namespace PreviewRender
}  // namespace torvik
