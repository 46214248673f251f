#include "MacApp/Views/Page.h"

#include "IMECore/L10n/L10n.h"

namespace torvik {
namespace {

struct PageRow {
  Page page;
  std::string_view id;
  std::string_view title;  // interface text
  std::string_view icon;
};

constexpr std::array<PageRow, 9> kRows = {{
    {Page::home, "home", "首页", "house"},
    {Page::guide, "guide", "使用引导", "checklist"},
    {Page::typing, "typing", "打字", "keyboard"},
    {Page::reply, "reply", "帮我回复", "bubbles"},
    {Page::style, "style", "说话风格", "person"},
    {Page::translate, "translate", "翻译", "character-bubble"},
    {Page::phrases, "phrases", "自定义短语", "text-plus"},
    {Page::account, "account", "账号与同步", "person-check"},
    {Page::about, "about", "关于", "info"},
}};

static_assert(
    [] {
      for (size_t i = 0; i < kRows.size(); ++i) {
        if (static_cast<size_t>(kRows[i].page) != i || kAllPages[i] != kRows[i].page) return false;
      }
      return true;
    }(),
    "the rows follow the order of Page");

const PageRow& row(Page page) { return kRows[static_cast<size_t>(page)]; }

}  // namespace

std::string_view pageId(Page page) { return row(page).id; }

std::string pageTitle(Page page) { return L(row(page).title); }

std::string_view pageIcon(Page page) { return row(page).icon; }

std::optional<Page> pageFromRawValue(std::string_view rawValue) {
  for (const auto& entry : kRows) {
    if (entry.id == rawValue) return entry.page;
  }
  return std::nullopt;
}

}  // namespace torvik
