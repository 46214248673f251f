#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Languages/LearningPair.h"
#include "InputMethodKit/MenuItem.h"

namespace torvik {

class MacSettings;

// The input method's menu as a model: its items, their titles, check marks and enabled states,
// built from the settings of the moment, and the rules that decide them. Plain C++: presenters
// (the tray menu, the frontend's status area) show the items, and the controller's dispatcher
// runs the action an item names (TorvikInputController::performMenuAction).
//
// The items are grouped so that the top level stays short (a desktop's tray menu lists it with
// its own items): submenus for the input mode, the candidates, translation and speech, the
// screenshot and selection translation, the user's messages and style, the interface language
// and the shortcuts. Shortcuts are written with the keys of a PC keyboard (KeyNames, after the
// setting "commandKey").
//
// Item ids are the action's name for single items ("toggleFuzzy"), the action's name and the
// choice for items of a group ("setPageSize.7", "setUILanguage.en", "setUILanguage." for
// following the system, "setInputMode.pinyin9"), and names of their own for submenus, headings,
// hints and separators.
//
// Pure functions; callable from any thread that may read the settings.
namespace InputMenu {

// The features of the menu that this build may lack; an item whose feature is missing is not
// shown (nor a submenu left empty by that). The controller asks each feature's seam.
struct Features {
  // The sentence translation and a lone Command tap's English.
  bool translation = false;
  bool speech = false;
  bool reply = false;
  bool screenshot = false;
  bool selectionTranslation = false;
  // The log of the messages the user sent and the speaking style drawn from it.
  bool messageLog = false;
  // The companion app is installed.
  bool companionApp = false;

  // Everything present.
  [[nodiscard]] static Features all() { return {true, true, true, true, true, true, true}; }
  friend bool operator==(const Features&, const Features&) = default;
};

// What the menu shows besides the settings; the controller gathers it for each request.
struct Facts {
  // The version of a newer release the update check recorded; none: no update item.
  std::optional<std::string> updateVersion;
  LearningPair pair;
  // The process may read other applications' windows and fields.
  bool accessibilityTrusted = true;
  // The user's own reply prompt is in effect (not the built-in default).
  bool customReplyPrompt = false;
  Features features;
};

inline constexpr std::array<int64_t, 3> kPageSizes = {5, 7, 9};
inline constexpr std::array<std::string_view, 3> kReplyEfforts = {"none", "low", "medium"};
// The model whose reasoning effort the reply settings choose.
inline constexpr std::string_view kReplyModelName = "gpt-6-luna";

// The whole menu, in order, with titles in the interface language in force.
[[nodiscard]] std::vector<imk::MenuItem> build(const MacSettings& settings, const Facts& facts);

// Whether the item for page size `n` is checked when "pageSize" holds `stored`: 9 or more checks
// only 9; 2 or less (read as 3) checks none; otherwise the item equal to the value.
[[nodiscard]] bool pageSizeChecked(int64_t stored, int64_t n);

// The "fuzzy" value after the z/zh, c/ch, s/sh switch: with the lowest bit set the three lowest
// bits are cleared, otherwise all three are set; higher bits are kept.
[[nodiscard]] int64_t toggledFuzzy(int64_t fuzzy);

// The English font level an item's tag stores: clamped to 0...2.
[[nodiscard]] int64_t fontLevel(int64_t tag);

// The position of the stored "replyEffort" in kReplyEfforts; 0 when absent or anything else.
[[nodiscard]] int64_t effortIndex(const std::optional<std::string>& stored);

}  // namespace InputMenu

}  // namespace torvik
