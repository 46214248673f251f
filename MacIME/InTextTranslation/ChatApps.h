#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik {

namespace platform {
class SettingsStore;
}

// The chat applications and the values the chat features of the controller share for the life of
// the process (never stored). Main thread only.
namespace ChatApps {

// The Linux clients of the desktop chat services, by the program name the input-method
// framework reports for a field (its WM_CLASS instance for most): WeChat, QQ, DingTalk,
// Feishu/Lark, Telegram Desktop, Slack and Discord. The other services have no Linux client of
// their own.
inline constexpr std::array<std::string_view, 9> kDefaultPrograms = {
    "wechat",           "qq",    "dingtalk", "feishu", "bytedance-feishu",
    "telegram-desktop", "slack", "discord",  "lark"};

// The programs from the setting "chatApps" (a list of names), else the defaults.
[[nodiscard]] std::vector<std::string> programs(const platform::SettingsStore& settings);

// Whether `program` is one of them; names compare exactly (a different case is another program).
[[nodiscard]] bool isChatApp(std::string_view program, const platform::SettingsStore& settings);

// Whether this input method is the one the desktop's framework has selected for the focused
// field: the framework activates our session of a field when it switches to us there and
// deactivates it when it switches away or the field loses the focus.
[[nodiscard]] bool isZefraCurrentInputSource();

}  // namespace ChatApps

// What the chat features share: when a key last went down, a copy in a chat application that may
// raise the reply bubble, what each chat application's fields are known to report, the last
// reply filled in, and the clipboard change counts by which the input method's own writes are
// told from the user's copies.
struct ChatSharedState {
  struct Copy {
    double at = 0;
    std::string program;
  };
  double lastKeyAt = -1e300;
  std::optional<Copy> copyPending;
  std::map<std::string, bool, std::less<>> lengthReported;
  std::map<std::string, bool, std::less<>> caretReported;
  std::map<std::string, double, std::less<>> draftAt;
  std::optional<std::string> sharedLastReply;
  // -1: no read of the clipboard has finished yet.
  int64_t lastChangeCount = -1;
  int64_t ownChangeCount = -1;
  // The clipboard's change count as of the input method's last own write (ClientKeys records it).
  int64_t changeCount = 0;

  [[nodiscard]] static ChatSharedState& shared();

  // Whether the application's fields are known to report their text. An application probed and
  // found silent has an entry too, saying false.
  [[nodiscard]] bool reportsLength(std::string_view program) const {
    const auto found = lengthReported.find(program);
    return found != lengthReported.end() && found->second;
  }

  // The input method has just written the clipboard through ClientKeys: the change is its own,
  // and handled.
  void noteOwnClipboardWrite() { ownChangeCount = lastChangeCount = changeCount; }
};

}  // namespace torvik
