#include "MacIME/SelectionBar/SelectionRules.h"

#include <algorithm>
#include <array>

#include "IMECore/Text/Text.h"

namespace torvik::SelectionRules {
namespace {

std::optional<std::string> trimmedWithin(std::string_view text, size_t least) {
  if (text.size() > kMaxBytes * 4) return std::nullopt;
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(text);
  // Each character takes at least one byte: a cheap bound before counting.
  if (trimmed.size() < least) return std::nullopt;
  const size_t count = text::characterCount(trimmed);
  if (count < least || count > kMaxCharacters) return std::nullopt;
  return std::string(trimmed);
}

bool hasLetter(std::string_view text) {
  for (const auto& character : text::characters(text)) {
    if (text::isLetter(character)) return true;
  }
  return false;
}

std::string normalized(std::string_view text) {
  std::string out;
  bool pendingSpace = false;
  for (const char32_t c : text::scalars(text)) {
    char32_t mapped = c;
    if (c == U'\u2019' || c == U'\u2018') mapped = U'\'';
    if (c == U'\u201C' || c == U'\u201D') mapped = U'"';
    if (text::isWhitespaceScalar(c) || text::isNewlineScalar(c) || c == U'\u00A0' ||
        c == U'\u200B') {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out.push_back(' ');
    pendingSpace = false;
    out += text::utf8(std::u32string_view(&mapped, 1));
  }
  return out;
}

bool onScreen(const platform::Rect& r, std::span<const platform::ScreenInfo> screens) {
  const platform::Point probe{r.minX() + 1, r.midY()};
  return std::ranges::any_of(screens, [&](const auto& s) { return s.frame.contains(probe); });
}

}  // namespace

std::optional<std::string> barText(std::string_view text) {
  auto trimmed = trimmedWithin(text, 2);
  if (!trimmed || !hasLetter(*trimmed)) return std::nullopt;
  return trimmed;
}

std::optional<std::string> copiedText(std::string_view text) { return trimmedWithin(text, 1); }

bool sameText(std::string_view a, std::string_view b) { return normalized(a) == normalized(b); }

bool isFileManager(std::string_view program) {
  static constexpr std::array<std::string_view, 7> kPrograms = {
      "nautilus", "nemo", "caja", "thunar", "pcmanfm", "pcmanfm-qt", "dolphin"};
  return std::ranges::find(kPrograms, program) != kPrograms.end();
}

std::string_view logWord(Editability answer) {
  switch (answer) {
    case Editability::yes:
      return "能改";
    case Editability::maybe:
      return "说不准";
    case Editability::no:
      return "不能改";
  }
  return "";
}

bool isNonTextRole(std::string_view role) {
  static constexpr std::array<std::string_view, 16> kRoles = {
      "table",         "tree table", "tree",     "list",        "list box",      "table cell",
      "table row",     "image",      "icon",     "push button", "toggle button", "canvas",
      "page tab list", "tool bar",   "menu bar", "layered pane"};
  return std::ranges::find(kRoles, role) != kRoles.end();
}

bool isTextEntryRole(std::string_view role) {
  static constexpr std::array<std::string_view, 6> kRoles = {"text",     "entry",   "combo box",
                                                             "terminal", "editbar", "secureText"};
  return std::ranges::find(kRoles, role) != kRoles.end();
}

EditabilityJudgement judgeEditability(std::string_view role, bool editable,
                                      const std::optional<std::string>& selected) {
  if (editable) return {Editability::yes, true};
  if (isTextEntryRole(role) && role != "terminal") return {Editability::maybe, true};
  const bool readable = selected && !text::trimWhitespaceAndNewlines(*selected).empty();
  return {readable ? Editability::no : Editability::maybe, false};
}

bool cursorIsClearlyNotText(std::string_view name) {
  // The X cursor font's names and the freedesktop cursor theme's, of the same shapes the
  // platform's non-text cursors have.
  static constexpr std::array<std::string_view, 30> kNonText = {"hand1",
                                                                "hand2",
                                                                "pointer",
                                                                "pointing_hand",
                                                                "openhand",
                                                                "grab",
                                                                "closedhand",
                                                                "grabbing",
                                                                "fleur",
                                                                "crosshair",
                                                                "cross",
                                                                "tcross",
                                                                "sb_h_double_arrow",
                                                                "ew-resize",
                                                                "col-resize",
                                                                "sb_v_double_arrow",
                                                                "ns-resize",
                                                                "row-resize",
                                                                "left_side",
                                                                "w-resize",
                                                                "right_side",
                                                                "e-resize",
                                                                "top_side",
                                                                "n-resize",
                                                                "bottom_side",
                                                                "s-resize",
                                                                "copy",
                                                                "alias",
                                                                "not-allowed",
                                                                "crossed_circle"};
  return std::ranges::find(kNonText, name) != kNonText.end();
}

std::optional<platform::Rect> keyboardSelectionSpot(const std::optional<platform::Rect>& frame,
                                                    const std::optional<platform::Rect>& bounds,
                                                    const std::optional<platform::Rect>& caret,
                                                    std::span<const platform::ScreenInfo> screens) {
  const std::optional<platform::Rect> usableFrame =
      frame && !frame->isEmpty() ? frame : std::nullopt;
  if (bounds) {
    platform::Rect box = *bounds;
    if (usableFrame) box = box.intersection(*usableFrame);
    if (!box.isEmpty()) {
      const double s = std::min(box.height(), 20.0);
      const platform::Rect spot{{box.minX(), box.maxY() - s}, {1, s}};
      if (onScreen(spot, screens)) return spot;
    }
  }
  if (usableFrame) {
    const double s = std::min(usableFrame->height(), 22.0);
    const platform::Rect spot{{usableFrame->minX() + 8, usableFrame->maxY() - s}, {1, s}};
    if (onScreen(spot, screens)) return spot;
  }
  return caret;
}

bool isPlainTextType(std::string_view type) {
  return type == "text/plain" || type == "text/plain;charset=utf-8" || type == "UTF8_STRING" ||
         type == "STRING" || type == "TEXT";
}

bool isFileListType(std::string_view type) {
  return type == "text/uri-list" || type == "x-special/gnome-copied-files";
}

CopyVerdict judgeCopy(const std::vector<std::string>& types, int64_t writes) {
  const bool text = std::ranges::any_of(types, isPlainTextType);
  const bool files = std::ranges::any_of(types, isFileListType);
  if (!text || files) return {false, "不是文字"};
  if (writes >= 4) return {false, "写了 " + std::to_string(writes) + " 次"};
  return {true, ""};
}

}  // namespace torvik::SelectionRules
