#pragma once

#include <functional>
#include <string>

#include "IMECore/Languages/LangCode.h"
#include "MacIME/Panels/PanelDrawing.h"
#include "MacIME/Panels/PanelViewState.h"
#include "MacIME/Panels/ReplyModel.h"
#include "MacIME/Panels/TextMeasurer.h"

namespace torvik {

// The layout of the reply panel: a frosted card 420 points wide (its height follows the
// content) with the header (title, source chip, language chip, collapse and close buttons), the
// message being answered, the info line (style chip, chat-window context and the text-or-picture
// switch), the context preview, the tone bar, the main area by phase (a spinner, the suggestion
// rows, or a hint) and the keyboard hint line; or, while the model is collapsed, the collapsed
// strip (ReplyMiniView). A drag anywhere on it moves the panel.
//
// Regions of the full card: source, languageMenu, collapse (index 1), close, openStyle,
// toggleContext, openSettings, sendImage, zoomImage, tone (index in allReplyTones), more, pick
// and speak (index in items), scrollStrip (the tone track when it scrolls), textBox (the context
// preview's text), spinner, and surface (the whole card). Main thread.
struct ReplyViewOptions {
  // The card's width in points, insets included.
  double width = 420;
  // The language the speak control of a row names: the gloss language of the user's learning
  // pair, read each time the rows are made. Null: English.
  std::function<LangCode()> glossLang{};
};

namespace ReplyView {

inline constexpr double kInset = 14;

// Which of the tone bar's forms fits: the chips with the labelled "换一批" button, with the
// button's symbol alone, or the chips scrolling in a narrower track.
enum class ToneBar { labelled, unlabelled, scrolling };
[[nodiscard]] ToneBar toneBarFor(const TextMeasurer& measurer, ReplyTone tone, double width);

// The keyboard hint under the suggestions, with N = the number of suggestions, or 1 when there
// are none.
[[nodiscard]] std::string hintLine(const ReplyModel& model);

// What the context preview's text box shows: the recognised text, or a hint when there is none
// (which depends on whether the picture is sent instead).
[[nodiscard]] std::string contextPreviewText(const std::string& text, bool sendImage);

// Whether the message line shows: a message to answer, or the chat window as the source.
[[nodiscard]] bool showsMessageLine(const ReplyModel& model);

// The panel's drawing at its natural size: the collapsed strip while the model is collapsed,
// else the full card. `measurer` is borrowed for the call.
[[nodiscard]] PanelDrawing draw(const ReplyModel& model, const TextMeasurer& measurer,
                                const PanelViewState& state = {},
                                const ReplyViewOptions& options = {});

}  // namespace ReplyView

}  // namespace torvik
