// The action rows: the chat application's shown name, the folder line, the buttons' decisions,
// and every state drawn to PNG (in the build folder's renders/) for a look.

#include "MacApp/AskActions/AskActionRow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "IMECore/L10n/L10n.h"

namespace torvik {
namespace {

TEST(AskActionRow, ShowsTheChatApplicationsName) {
  L10n::setLanguage("zh-Hans");
  struct Case {
    std::string app;
    std::string shown;
  };
  const Case cases[] = {{"", "微信"},           {"WeChat", "微信"}, {"Feishu", "飞书"},
                        {"LARK", "飞书"},       {"钉钉", "钉钉"},   {"Slack", "Slack"},
                        {"weixin", "weixin"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.app);
    EXPECT_EQ(AskActionRow::appTitle(test.app), test.shown);
  }
}

TEST(AskActionRow, WritesTheHomeFolderAsTilde) {
  struct Case {
    std::string path;
    std::string home;
    std::string folder;
  };
  const Case cases[] = {{"/home/li/docs/a.pdf", "/home/li", "~/docs"},
                        {"/home/li/a.pdf", "/home/li", "~"},
                        {"/srv/a.pdf", "/home/li", "/srv"},
                        {"/home/li/docs/a.pdf", "", "/home/li/docs"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.path);
    EXPECT_EQ(AskActionRow::folderText(test.path, test.home), test.folder);
  }
}

TEST(AskActionRow, HandsTheUsersDecisionOnAndDrawsEveryState) {
  L10n::setLanguage("zh-Hans");
  std::vector<std::string> decisions;
  using Kind = AskActionState::Kind;
  const AskAction message{.type = "send_message",
                          .name = "产品群",
                          .text = "明天下午三点开会，地点在三楼会议室。请大家提前十分钟到，"
                                  "带上上周的数据报告。",
                          .app = "feishu"};
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/root";
  const struct {
    std::string name;
    AskActionItem item;
  } rows[] = {
      {"running", {"1", {.type = "open_app", .name = "微信"}, {Kind::running}}},
      {"done", {"2", {.type = "open_app", .name = "微信"}, {Kind::done, "已打开 WeChat"}}},
      {"failed",
       {"3", {.type = "open_url", .name = "example"}, {Kind::failed, "网址不对：example"}}},
      {"files",
       {"4",
        {.type = "find_files", .name = "发票"},
        {Kind::files,
         "",
         {home + "/文档/报销/2024年度发票汇总-第一季度-已核对-最终版本-请勿修改.pdf",
          home + "/Downloads/发票.pdf"}}}},
      {"confirm", {"5", message, {Kind::confirm}}},
      {"sending", {"6", message, {Kind::sending}}},
  };
  QWidget page;
  page.setAutoFillBackground(true);
  QPalette white = page.palette();
  white.setColor(QPalette::Window, Qt::white);
  page.setPalette(white);
  auto* layout = new QVBoxLayout(&page);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(10);
  for (const auto& row : rows) {
    auto* widget = new AskActionRow(
        {.onSend = [&](bool send) { decisions.push_back(send ? "send" : "fill"); },
         .onCancel = [&] { decisions.push_back("cancel"); },
         .openFile = [&](const std::string& path) { decisions.push_back("open " + path); },
         .revealFile = [&](const std::string& path) { decisions.push_back("show " + path); }},
        &page);
    widget->show(row.item);
    layout->addWidget(widget);
    if (row.name == "confirm") {
      for (const char* name : {"send", "fill", "cancel"}) {
        auto* button = widget->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
      }
      EXPECT_EQ(decisions, std::vector<std::string>({"send", "fill", "cancel"}));
    } else {
      EXPECT_EQ(widget->findChild<QPushButton*>(QStringLiteral("send")), nullptr) << row.name;
    }
  }
  page.resize(460, page.sizeHint().height());
  page.show();
  QApplication::processEvents();
  std::filesystem::create_directories(TORVIK_ACTION_RENDER_FOLDER);
  const QString file = QStringLiteral(TORVIK_ACTION_RENDER_FOLDER) + "/action-rows.png";
  ASSERT_TRUE(page.grab().save(file));
}

}  // namespace
}  // namespace torvik
