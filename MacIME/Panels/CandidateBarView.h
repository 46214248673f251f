#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "IMECore/Languages/LangCode.h"
#include "MacIME/Panels/CandidateModel.h"
#include "MacIME/Panels/PanelDrawing.h"
#include "MacIME/Panels/TextMeasurer.h"

namespace torvik {

// The display settings that shape a cell and a row: learning mode (glosses and meanings shown
// and measured), the gloss-below layout, the English font level and, for the one-row bar, the
// translate-language button at its right end.
struct CandidateLayoutOptions {
  bool learning = true;
  bool glossBelow = false;
  int64_t englishFontLevel = 1;
  bool commandHint = false;
  friend bool operator==(const CandidateLayoutOptions&, const CandidateLayoutOptions&) = default;
};

// The candidate bar's measuring rules and its drawing: how wide a cell is, how many cells fit
// in one bar row, whether a grid row fits a width, and the bar or grid that a model shows.
// Measuring and drawing use one set of numbers, so a page fitted with fitCount() is drawn at the
// width it was fitted to.
//
// Sizes are points; texts are measured in the panels' font through the TextMeasurer. Main
// thread only (text measurement; fitCount() may read the settings through translateTarget).
class CandidateBarView {
 public:
  // `measurer` must not be null. `translateTarget` names the language that the translate-language
  // button of a fitted bar shows; fitCount() reserves room for its name when the options ask for
  // the button. Null: English. The input method passes panelTranslateTarget() (PanelSettings.h),
  // which reads the user's choice from the shared settings at each call.
  // `commandKeyName` names the key that is Command on the user's keyboard, as its keycap shows
  // it ("Super" or "Alt"); null: "Super". The input method passes panelCommandKeyName().
  explicit CandidateBarView(std::shared_ptr<const TextMeasurer> measurer,
                            std::function<LangCode()> translateTarget = nullptr,
                            std::function<std::string()> commandKeyName = nullptr);

  // The Command key's name on its keycap, read at each call.
  [[nodiscard]] std::string commandKeyName() const;

  // English text size of a level, the level clamped to 0...2: 11.5, 16, 20.
  [[nodiscard]] static double englishFontSize(int64_t level);
  // Width of one grid column: 66 with learning mode, 64 without.
  [[nodiscard]] static double columnWidth(bool learning);
  // Grid columns a cell of that content width spans: ceil((w + 18 + 1) / column), at least 1.
  [[nodiscard]] static int64_t columnSpan(double contentWidth, bool learning);

  // The text's width in the panels' font at that size and weight, raised to the next whole point.
  [[nodiscard]] double width(std::string_view text, double size,
                             FontWeight weight = FontWeight::regular) const;

  // The width of a cell's content without its padding: the wider of its main line and its gloss
  // or meaning line (or the two lines of the gloss-below layout).
  [[nodiscard]] double contentWidth(const CandidateItem& item,
                                    const CandidateLayoutOptions& options) const;

  // How many of the first cells fit in one bar row of `width` (the bar's width in points): all
  // of them, or the count before the first cell that makes the running total exceed the room
  // left beside the controls. An empty list gives 0; otherwise at least 1, however narrow.
  [[nodiscard]] int64_t fitCount(std::span<const CandidateItem> items, double width,
                                 const CandidateLayoutOptions& options) const;

  // Whether a grid row laid out on whole columns fits `width` (the model's minWidth) beside the
  // collapse control. An empty row fits from a width of 36.
  [[nodiscard]] bool rowFitsGrid(std::span<const CandidateItem> items, double width,
                                 const CandidateLayoutOptions& options) const;

  // The view of the model: the one-row bar, or the grid while the model has rows, in its
  // rounded background, at its natural size (at least the model's minWidth wide). `hovered` is
  // the region under the pointer (gloss labels and the language button change as it passes).
  // Regions: pick (cells), toggleExpand (the chevrons), languageMenu, speakGloss.
  [[nodiscard]] PanelDrawing draw(const CandidateModel& model,
                                  const std::optional<RegionKey>& hovered = std::nullopt) const;

  [[nodiscard]] const TextMeasurer& measurer() const { return *measurer_; }

 private:
  struct Cell;
  [[nodiscard]] double commandHintReserve() const;

  std::shared_ptr<const TextMeasurer> measurer_;
  std::function<LangCode()> translateTarget_;
  std::function<std::string()> commandKeyName_;
};

}  // namespace torvik
