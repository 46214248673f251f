#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "IMECore/Languages/LangCode.h"
#include "MacIME/Panels/CommandHint.h"
#include "MacIME/Panels/DesktopGeometry.h"

namespace torvik {

// One cell of the candidate bar.
struct CandidateItem {
  // Identity of the cell, unique among the cells shown together (the bar row, or one grid row);
  // the cell whose id equals the model's selected() is highlighted. The input controller uses
  // the candidate's absolute index.
  int64_t id = 0;
  std::string label{};                   // key label drawn before the text; may be empty
  std::string text{};                    // the candidate text
  std::optional<std::string> gloss{};    // English (or learning-language) gloss, learning mode only
  std::optional<std::string> note{};     // short annotation drawn small after the text
  bool isEnglish = false;                // drawn and measured at the English text size, not 16
  std::optional<std::string> meaning{};  // Chinese meaning of an English candidate, learning mode

  friend bool operator==(const CandidateItem&, const CandidateItem&) = default;
};

// What the candidate bar shows: the one-row page of cells, or the expanded grid of rows, and the
// display settings that shape them. The input controller writes it on every refresh; the bar's
// view draws it. One model per process, kept by the controller for the life of the process.
//
// Every setter of a shown property tells the observers when the value changed, so the view
// redraws; setting an equal value is not a change. The callbacks are how the view reports the
// user's actions (the view never writes the model); an unset callback makes its gesture do
// nothing.
//
// Threads: main thread only. Observers run inside the setter that changed the value.
class CandidateModel {
 public:
  CandidateModel() = default;
  CandidateModel(const CandidateModel&) = delete;
  CandidateModel& operator=(const CandidateModel&) = delete;

  // The cells of the one-row bar (the current page).
  [[nodiscard]] const std::vector<CandidateItem>& items() const { return items_; }
  void setItems(std::vector<CandidateItem> items);
  // The id of the highlighted cell.
  [[nodiscard]] int64_t selected() const { return selected_; }
  void setSelected(int64_t id);
  // The composition text as the controller last set it; the bar does not draw it.
  [[nodiscard]] const std::string& pinyin() const { return pinyin_; }
  void setPinyin(std::string pinyin);
  // Index of the shown page; above 0 shows the expand control.
  [[nodiscard]] int64_t page() const { return page_; }
  void setPage(int64_t page);
  // More candidates follow the shown page; shows the expand control.
  [[nodiscard]] bool hasMore() const { return hasMore_; }
  void setHasMore(bool hasMore);
  // Glosses and meanings are shown and measured.
  [[nodiscard]] bool learningMode() const { return learningMode_; }
  void setLearningMode(bool on);
  // The gloss-below cell layout.
  [[nodiscard]] bool glossBelow() const { return glossBelow_; }
  void setGlossBelow(bool on);
  // Step of the English text size, 0 to 2 once clamped (CandidateBarView::englishFontSize).
  [[nodiscard]] int64_t englishFontLevel() const { return englishFontLevel_; }
  void setEnglishFontLevel(int64_t level);
  // The translate-language button is shown at the bar's right end.
  [[nodiscard]] bool commandHint() const { return commandHint_; }
  void setCommandHint(bool on);
  // A Command-key function; the bar's layout does not draw it.
  [[nodiscard]] CommandHint::Kind hint() const { return hint_; }
  void setHint(CommandHint::Kind kind);
  // The language named on the translate-language button.
  [[nodiscard]] LangCode translateLang() const { return translateLang_; }
  void setTranslateLang(LangCode lang);
  // Minimum width of the bar's content in points; 0 or less: none. Also the width each grid row
  // is tested against.
  [[nodiscard]] double minWidth() const { return minWidth_; }
  void setMinWidth(double width);
  // The rows of the expanded grid; while not empty the grid replaces the one-row bar.
  [[nodiscard]] const std::vector<std::vector<CandidateItem>>& rows() const { return rows_; }
  void setRows(std::vector<std::vector<CandidateItem>> rows);

  // Whether the model shows any cell, in the bar or the grid.
  [[nodiscard]] bool showsCandidates() const { return !items_.empty() || !rows_.empty(); }

  // The cell with this id among items() and then rows(), or null. Valid until the next change.
  [[nodiscard]] const CandidateItem* cell(int64_t id) const;

  // The expand control of the bar or the collapse control of the grid was clicked.
  std::function<void()> onToggleExpand{};
  // A cell was clicked: its id.
  std::function<void(int64_t id)> onPick{};
  // A cell's gloss label was clicked: the cell's id.
  std::function<void(int64_t id)> onSpeakGloss{};
  // The translate-language button was clicked: its frame in the bar view's coordinates (origin
  // at the top-left of the hosted content, y downwards). The panel maps it to the screen.
  std::function<void(Rect buttonFrame)> onLanguageMenu{};

  // Calls `observer` after each change of a shown property until removeObserver(handle).
  uint64_t addObserver(std::function<void()> observer);
  void removeObserver(uint64_t handle);

 private:
  template <typename T>
  void assign(T& field, T value);

  std::vector<CandidateItem> items_;
  int64_t selected_ = 0;
  std::string pinyin_;
  int64_t page_ = 0;
  bool hasMore_ = false;
  bool learningMode_ = true;
  bool glossBelow_ = false;
  int64_t englishFontLevel_ = 1;
  bool commandHint_ = false;
  CommandHint::Kind hint_ = CommandHint::Kind::english;
  LangCode translateLang_ = LangCode::en;
  double minWidth_ = 0;
  std::vector<std::vector<CandidateItem>> rows_;

  std::map<uint64_t, std::function<void()>> observers_;
  uint64_t nextObserver_ = 1;
};

}  // namespace torvik
