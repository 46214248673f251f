#include "MacIME/ReplyBubble/ChatInputDetection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "IMECore/Text/Text.h"
#include "MacIME/InTextTranslation/ChatApps.h"

namespace torvik::ChatInputDetection {
namespace {

// AT-SPI's role names (the toolkits' value nicks).
constexpr std::array<std::string_view, 3> kTextRoles = {"text", "entry", "combo-box"};
constexpr std::array<std::string_view, 20> kNonInputRoles = {
    "label",      "push-button",   "link",       "image",        "list",
    "table",      "tree",          "tree-table", "list-item",    "table-row",
    "table-cell", "menu-item",     "check-box",  "radio-button", "slider",
    "tool-bar",   "page-tab-list", "menu",       "menu-bar",     "toggle-button"};

template <size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view role) {
  return std::find(names.begin(), names.end(), role) != names.end();
}

std::string whole(double value) { return std::to_string(std::lround(value)); }

platform::Rect grown(const platform::Rect& r, double by) {
  return {{r.minX() - by, r.minY() - by}, {r.width() + 2 * by, r.height() + 2 * by}};
}

const platform::Rect* windowContaining(const std::vector<platform::Rect>& windows,
                                       platform::Point point) {
  for (const auto& window : windows) {
    if (window.contains(point)) return &window;
  }
  return nullptr;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool readPassesTest(imk::TextClient& client, int64_t end, const ChatSharedState& shared) {
  const auto text = client.substring({0, std::min<int64_t>(end, kReadLimit)});
  return passesLastReplyTest(text ? std::string_view(*text) : std::string_view("x"),
                             shared.sharedLastReply);
}

}  // namespace

bool isTextRole(std::string_view role) { return among(kTextRoles, role); }
bool isNonInputRole(std::string_view role) { return among(kNonInputRoles, role); }

std::string subroleFromHints(const std::vector<std::string>& hints) {
  for (const auto& hint : hints) {
    const std::string folded = lower(hint);
    if (folded.find("search") != std::string::npos || hint.find("搜索") != std::string::npos) {
      return "search";
    }
  }
  return {};
}

bool passesLastReplyTest(std::string_view text, const std::optional<std::string>& lastReply) {
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(text);
  if (trimmed.empty()) return true;
  if (!lastReply) return false;
  const std::string_view reply = text::trimWhitespaceAndNewlines(*lastReply);
  return !reply.empty() && trimmed == reply;
}

bool inputLooksEmpty(imk::TextClient& client, bool composing, std::string_view bundle,
                     ChatSharedState& shared, double now) {
  if (composing) return false;
  const std::string key(bundle);
  // The Linux clients report their text as the surrounding text, which the frontend passes on
  // only when the client declared it valid: any text read, the empty one included, is a report.
  if (auto text = client.substring({0, kReadLimit})) {
    shared.lengthReported[key] = true;
    const auto length = static_cast<int64_t>(text::utf16Length(*text));
    const int64_t replyLength =
        shared.sharedLastReply ? static_cast<int64_t>(text::utf16Length(*shared.sharedLastReply))
                               : 0;
    if (length > replyLength + kReplySlack) return false;
    return passesLastReplyTest(*text, shared.sharedLastReply);
  }
  const imk::TextRange selected = client.selectedRange();
  if (!selected.isNotFound() && selected.location < 100000) {
    if (selected.location > 0 || selected.length > 0) {
      shared.caretReported[key] = true;
      return readPassesTest(client, selected.location + selected.length, shared);
    }
    if (shared.caretReported.contains(key)) {
      const auto first = client.substring({0, 1});
      return !first || text::trimWhitespaceAndNewlines(*first).empty();
    }
  }
  if (shared.reportsLength(key)) return true;
  if (auto draft = shared.draftAt.find(key); draft != shared.draftAt.end()) {
    return now - draft->second >= kDraftLife;
  }
  return true;
}

bool probeDue(const std::optional<AXProbe>& probe, int32_t pid, bool inFlight, double now) {
  if (probe && probe->pid == pid && now - probe->at < kProbeRefresh) return false;
  return !inFlight;
}

Spot chatInputSpot(const std::optional<AXProbe>& probe, int32_t pid,
                   const std::optional<platform::Rect>& caret, double now) {
  if (!probe || probe->pid != pid || now - probe->at >= kProbeTrusted) {
    return {std::nullopt, "读不到光标位置（辅助功能信息还在读）"};
  }
  std::string label;
  if (!probe->focus) {
    label = "无辅助功能信息";
  } else {
    const FocusInfo& focus = *probe->focus;
    std::string description = focus.role;
    if (!focus.subrole.empty()) description += "/" + focus.subrole;
    if (focus.subrole == "search") return {std::nullopt, "焦点在搜索框"};
    if (focus.role == "secureText") return {std::nullopt, "焦点在密码框"};
    if (isNonInputRole(focus.role)) return {std::nullopt, "焦点不在输入框（" + description + "）"};
    if (isTextRole(focus.role) && focus.frame) {
      const platform::Rect& box = *focus.frame;
      const platform::Rect* window = windowContaining(probe->windows, {box.midX(), box.midY()});
      if (window == nullptr) return {std::nullopt, "输入框不在窗口里（" + description + "）"};
      // y grows upwards: below the window's centre is a smaller y.
      if (box.height() > 0.6 * window->height() || box.midY() >= window->midY()) {
        return {std::nullopt, "不像聊天输入框（" + description + " 高 " + whole(box.height()) +
                                  "，窗口高 " + whole(window->height()) + "）"};
      }
      if (caret && grown(box, 12).contains({caret->midX(), caret->midY()})) {
        return {caret, description};
      }
      return {platform::Rect{{box.minX() + 8, box.maxY() - 22}, {1, 18}},
              description + " 按输入框位置"};
    }
    label = focus.role.empty() ? "未知焦点" : focus.role;
  }
  if (!caret) return {std::nullopt, "读不到光标位置（" + label + "）"};
  const platform::Rect* window = windowContaining(probe->windows, {caret->midX(), caret->midY()});
  if (window == nullptr) return {std::nullopt, "光标不在聊天软件窗口里（" + label + "）"};
  if (caret->midY() < window->midY()) return {caret, label + " 按光标位置"};
  return {std::nullopt, "光标在窗口上半部分，不像聊天输入框（" + label + "）"};
}

std::vector<platform::Rect> appWindows(const std::vector<ListedFrame>& list, int32_t pid,
                                       double screenHeight) {
  std::vector<platform::Rect> windows;
  for (const auto& listed : list) {
    if (listed.pid != std::optional<int64_t>(pid) || listed.layer != 0) continue;
    if (listed.frame.width() < kMinWindowWidth || listed.frame.height() < kMinWindowHeight) {
      continue;
    }
    windows.push_back(platform::flippedVertically(listed.frame, screenHeight));
  }
  return windows;
}

}  // namespace torvik::ChatInputDetection
