#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace torvik {

// The companion app's pages, in sidebar order; also the value by which the rest of the app asks
// for a page (the shared key "app.openPage" holds a page's raw value).
enum class Page { home, guide, typing, reply, style, translate, phrases, account, about };

// Every page in sidebar order.
inline constexpr std::array<Page, 9> kAllPages = {Page::home,      Page::guide,   Page::typing,
                                                  Page::reply,     Page::style,   Page::translate,
                                                  Page::phrases,   Page::account, Page::about};

// The page's raw value ("home", "typing", …), also the name of its snapshot file.
[[nodiscard]] std::string_view pageId(Page page);
// The page's title in the interface language in force (read afresh on each call).
[[nodiscard]] std::string pageTitle(Page page);
// The name of the page's sidebar icon among the app's own icons (":/zefra/icons/<name>.svg").
[[nodiscard]] std::string_view pageIcon(Page page);
// The page whose raw value is exactly `rawValue` (letter case counts); none for any other text.
[[nodiscard]] std::optional<Page> pageFromRawValue(std::string_view rawValue);

}  // namespace torvik
