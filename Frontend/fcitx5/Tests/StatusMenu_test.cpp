#include "Frontend/fcitx5/StatusMenu.h"

#include <fcitx/action.h>
#include <fcitx/menu.h>
#include <fcitx/statusarea.h>
#include <fcitx/userinterfacemanager.h>

#include <set>
#include <string>
#include <vector>

#include "Frontend/fcitx5/Tests/InFcitx.h"

namespace torvik::fcitx5 {
namespace {

using inprocess::Harness;
using inprocess::runInFcitx;

constexpr uint32_t kSeparator = MenuEntry::kSeparator;
constexpr uint32_t kEnabled = MenuEntry::kEnabled;
constexpr uint32_t kChecked = MenuEntry::kChecked;
constexpr uint32_t kChoosable = MenuEntry::kChoosable;
constexpr uint32_t kItem = kEnabled | kChoosable;

// A status menu whose choices are recorded, with the input context they were made in.
struct Recorded {
  std::vector<std::string> ids;
  std::vector<fcitx::InputContext*> contexts;
  StatusMenu::Activate activate() {
    return [this](fcitx::InputContext* ic, const std::string& id) {
      ids.push_back(id);
      contexts.push_back(ic);
    };
  }
};

// The actions as a user interface finds them, one line each: two spaces per submenu level, the
// title, " [x]" when checked (" [ ]" for a check box left empty), "---" for a separator, " >"
// when it opens a menu, and " -> id" for what choosing it sends. Checks that each is registered
// under its id, as the user interfaces show only registered actions.
void render(Harness& h, Recorded& recorded, const std::vector<fcitx::Action*>& actions, int depth,
            std::vector<std::string>& lines) {
  for (auto* action : actions) {
    EXPECT_NE(action->id(), 0);
    EXPECT_EQ(h.instance.userInterfaceManager().lookupActionById(action->id()), action);
    std::string line(2 * depth, ' ');
    if (action->isSeparator()) {
      line += "---";
    } else {
      line += action->shortText(&h.ic);
      if (action->isCheckable()) line += action->isChecked(&h.ic) ? " [x]" : " [ ]";
    }
    if (action->menu()) line += " >";
    const size_t before = recorded.ids.size();
    action->activate(&h.ic);
    if (recorded.ids.size() > before) {
      line += " -> " + recorded.ids.back();
      EXPECT_EQ(recorded.contexts.back(), &h.ic);
    }
    lines.push_back(line);
    if (auto* menu = action->menu()) render(h, recorded, menu->actions(), depth + 1, lines);
  }
}

std::vector<std::string> shown(Harness& h, Recorded& recorded) {
  std::vector<std::string> lines;
  render(h, recorded, h.ic.statusArea().actions(fcitx::StatusGroup::InputMethod), 0, lines);
  return lines;
}

TEST(StatusMenu, BuildsTheStatusAreaFromTheItems) {
  struct Case {
    const char* name;
    std::vector<MenuEntry> entries;
    std::vector<std::string> expected;
  } cases[] = {
      {"nothing", {}, {}},
      {"the kinds of item",
       {{"toggleWubi", "", "五笔86", kItem | kChecked},
        {"toggleCalc", "", "打算式按 = 出结果", kItem},
        {"separator.1", "", "", kSeparator},
        {"uiLanguage", "", "界面语言", kEnabled},
        {"setUILanguage.", "uiLanguage", "跟随系统", kItem | kChecked},
        {"setUILanguage.en", "uiLanguage", "English", kItem},
        {"resetReplyPrompt", "", "恢复默认提示词", 0},
        {"heading", "", "读取聊天窗口：", kEnabled},
        {"setPageSize.9", "", "每页 9 个候选", kItem | kChecked}},
       {"五笔86 [x] -> toggleWubi", "打算式按 = 出结果 -> toggleCalc", "---", "界面语言 >",
        "  跟随系统 [x] -> setUILanguage.", "  English -> setUILanguage.en", "恢复默认提示词",
        "读取聊天窗口：", "每页 9 个候选 [x] -> setPageSize.9"}},
      {"submenus nest and keep their order",
       {{"outer", "", "Outer", kEnabled},
        {"inner", "outer", "Inner", kEnabled},
        {"deep", "inner", "Deep", kItem},
        {"line", "outer", "", kSeparator},
        {"after", "outer", "After", kItem | kChecked},
        {"last", "", "Last", kItem}},
       {"Outer >", "  Inner >", "    Deep -> deep", "  ---", "  After [x] -> after",
        "Last -> last"}},
      {"a flag the item cannot use does nothing",
       {{"mark", "", "Mark", kChecked}, {"line", "", "", kSeparator | kChoosable}},
       {"Mark [x]", "---"}},
      {"items whose parent is not before them are left out",
       {{"early", "late", "Early", kItem},
        {"late", "", "Late", kItem},
        {"orphan", "nowhere", "Orphan", kItem},
        {"line", "", "", kSeparator},
        {"under", "line", "Under", kItem},
        {"below", "under", "Below", kItem}},
       {"Late -> late", "---"}},
  };
  runInFcitx([&cases](Harness& h) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      Recorded recorded;
      StatusMenu menu(h.instance.userInterfaceManager(), recorded.activate());
      EXPECT_TRUE(menu.set(c.entries) || c.entries.empty());
      EXPECT_EQ(menu.entries(), c.entries);
      menu.show(h.ic);
      EXPECT_EQ(shown(h, recorded), c.expected);
    }
  });
}

TEST(StatusMenu, ARebuildReplacesTheActionsEverywhere) {
  const std::vector<MenuEntry> first = {
      {"sub", "", "Sub", kEnabled}, {"a", "sub", "A", kItem | kChecked}, {"b", "", "B", kItem}};
  std::vector<MenuEntry> second = first;
  second[1].flags = kItem;
  runInFcitx([&](Harness& h) {
    auto& ui = h.instance.userInterfaceManager();
    fcitx::SimpleAction other;
    ui.registerAction(&other);
    h.ic.statusArea().addAction(fcitx::StatusGroup::AfterInputMethod, &other);

    Recorded recorded;
    StatusMenu menu(ui, recorded.activate());
    ASSERT_TRUE(menu.set(first));
    menu.show(h.ic);
    // Shown again: the group holds the menu once.
    menu.show(h.ic);
    EXPECT_EQ(shown(h, recorded), (std::vector<std::string>{"Sub >", "  A [x] -> a", "B -> b"}));
    std::vector<int> ids;
    for (auto* action : h.ic.statusArea().actions(fcitx::StatusGroup::InputMethod)) {
      ids.push_back(action->id());
    }

    // The same items keep the same actions.
    EXPECT_FALSE(menu.set(first));
    ASSERT_EQ(h.ic.statusArea().actions(fcitx::StatusGroup::InputMethod).size(), 2u);
    EXPECT_EQ(h.ic.statusArea().actions(fcitx::StatusGroup::InputMethod)[0]->id(), ids[0]);

    // New items: the old actions leave the status area and the registry at once (their ids
    // may be given to the new ones).
    ASSERT_TRUE(menu.set(second));
    EXPECT_TRUE(h.ic.statusArea().actions(fcitx::StatusGroup::InputMethod).empty());
    menu.show(h.ic);
    std::set<fcitx::Action*> live;
    for (auto* action : h.ic.statusArea().actions(fcitx::StatusGroup::InputMethod)) {
      live.insert(action);
      if (auto* sub = action->menu()) {
        for (auto* subAction : sub->actions()) live.insert(subAction);
      }
    }
    for (int id : ids) {
      auto* registered = ui.lookupActionById(id);
      EXPECT_TRUE(registered == nullptr || live.contains(registered)) << id;
    }
    EXPECT_EQ(shown(h, recorded), (std::vector<std::string>{"Sub >", "  A -> a", "B -> b"}));
    EXPECT_EQ(h.ic.statusArea().actions(fcitx::StatusGroup::AfterInputMethod),
              std::vector<fcitx::Action*>{&other});
  });
}

}  // namespace
}  // namespace torvik::fcitx5
