#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "MacApp/AskAI/AskModel.h"

namespace torvik {

// One action item under an answer: a progress line, the result in the accent colour, the reason
// in orange, the files a search found (each with buttons to open it or show it in its folder), or
// the panel that shows a chat message and waits for the user to send it, only fill it in, or
// cancel. The row keeps no state: show() draws the item, and the user's decision on a message
// goes out through the two actions; the model's new state then redraws the row.
//
// Threads: main thread.
class AskActionRow final : public QWidget {
 public:
  struct Actions {
    std::function<void(bool send)> onSend{};
    std::function<void()> onCancel{};
    // Null: the default application, and the desktop's file manager.
    std::function<void(const std::string& path)> openFile{};
    std::function<void(const std::string& path)> revealFile{};
  };

  AskActionRow(Actions actions, QWidget* parent = nullptr);

  // Draws `item` (again only when it changed).
  void show(const AskActionItem& item);
  [[nodiscard]] const AskActionItem& item() const { return item_; }

  // The chat application's name to show: "微信" for "wechat" or empty, "飞书" for "lark" or
  // "feishu" (any letter case), else `app` unchanged.
  [[nodiscard]] static std::string appTitle(std::string_view app);
  // The folder that holds `path`, with the home folder written "~".
  [[nodiscard]] static std::string folderText(std::string_view path, std::string_view home);

 private:
  void rebuild();

  Actions actions_;
  AskActionItem item_;
  bool drawn_ = false;
};

}  // namespace torvik
