#include "MacApp/AskAI/AskLink.h"

#include <gtest/gtest.h>

#include <vector>

namespace torvik {
namespace {

using platform::Rect;
using platform::ScreenInfo;

TEST(AskLink, ReadsWhatTheInputMethodSends) {
  struct Case {
    const char* url;
    std::optional<AskLink::Request> expected;
  };
  const Rect caret{{120, 640}, {1, 18}};
  const std::vector<Case> cases = {
      {"zefra-ime://ask?q=%E4%BD%A0%E5%A5%BD%20a%0Ab&x=120&y=640&h=18&pid=4242&src=sel",
       AskLink::Request{"你好 a\nb", caret, 4242, "sel"}},
      // Another host, another scheme, a scheme in other letters: no request at all.
      {"zefra-ime://other?q=hi", std::nullopt},
      {"zefra-ime:ask?q=hi", std::nullopt},
      {"https://ask?q=hi", std::nullopt},
      {"ZEFRA-IME://ask?q=hi", std::nullopt},
      {"zefra-ime://ASK?q=hi", std::nullopt},
      {"zefra-ime://ask", AskLink::Request{}},
      {"zefra-ime://ask/?q=a#q=b", AskLink::Request{"a"}},
      // x without y: no caret; h missing or unreadable: 18.
      {"zefra-ime://ask?x=5", AskLink::Request{}},
      {"zefra-ime://ask?x=5&y=6", AskLink::Request{"", Rect{{5, 6}, {1, 18}}}},
      {"zefra-ime://ask?x=5&y=6&h=abc", AskLink::Request{"", Rect{{5, 6}, {1, 18}}}},
      {"zefra-ime://ask?x=-5.5&y=1e2&h=30", AskLink::Request{"", Rect{{-5.5, 100}, {1, 30}}}},
      // Numbers fill their whole value; no white space, no infinity.
      {"zefra-ime://ask?x=%205&y=6", AskLink::Request{}},
      {"zefra-ime://ask?x=5px&y=6", AskLink::Request{}},
      {"zefra-ime://ask?x=inf&y=6", AskLink::Request{}},
      {"zefra-ime://ask?x=&y=6", AskLink::Request{}},
      // pid: a 32-bit decimal with an optional sign, else none.
      {"zefra-ime://ask?pid=abc", AskLink::Request{}},
      {"zefra-ime://ask?pid=99999999999", AskLink::Request{}},
      {"zefra-ime://ask?pid=%2B12", AskLink::Request{"", std::nullopt, 12}},
      {"zefra-ime://ask?pid=-3", AskLink::Request{"", std::nullopt, -3}},
      {"zefra-ime://ask?pid=1.5", AskLink::Request{}},
      // Only the known source words; the first of two items counts.
      {"zefra-ime://ask?src=shot&src=sel", AskLink::Request{"", std::nullopt, std::nullopt, "shot"}},
      {"zefra-ime://ask?src=window", AskLink::Request{}},
      {"zefra-ime://ask?q=a&q=b", AskLink::Request{"a"}},
      // '+' stays; a broken escape or bytes that are not UTF-8 make the value missing.
      {"zefra-ime://ask?q=1+1", AskLink::Request{"1+1"}},
      {"zefra-ime://ask?q=%E4%BD", AskLink::Request{}},
      {"zefra-ime://ask?q=%zz", AskLink::Request{}},
      {"zefra-ime://ask?q=%4", AskLink::Request{}},
      {"zefra-ime://ask?q", AskLink::Request{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(AskLink::parse(c.url), c.expected);
  }
}

TEST(AskPlacement, KeepsTheWindowNearTheCaretAndOnItsScreen) {
  // Two screens side by side; each visible frame leaves 30 points at the bottom and 25 at the top.
  const std::vector<ScreenInfo> screens = {
      {Rect{{0, 0}, {1440, 900}}, Rect{{0, 30}, {1440, 845}}},
      {Rect{{1440, 0}, {1280, 800}}, Rect{{1440, 30}, {1280, 745}}},
  };
  const Rect mainVisible = screens[0].visibleFrame;
  struct Case {
    const char* what;
    std::optional<Rect> caret;
    Rect expected;
  };
  const std::vector<Case> cases = {
      {"below the caret", Rect{{300, 600}, {1, 18}}, Rect{{280, 190}, {460, 400}}},
      {"above when too low: 10 above the caret's top",
       Rect{{300, 130}, {1, 18}}, Rect{{280, 158}, {460, 400}}},
      {"above, but kept 8 below the visible top",
       Rect{{300, 420}, {1, 470}}, Rect{{280, 467}, {460, 400}}},
      {"right edge: 8 inside", Rect{{1430, 600}, {1, 18}}, Rect{{972, 190}, {460, 400}}},
      {"left edge: 8 inside", Rect{{3, 600}, {1, 18}}, Rect{{8, 190}, {460, 400}}},
      {"on the second screen", Rect{{2700, 600}, {1, 18}}, Rect{{2252, 190}, {460, 400}}},
      {"on no screen: the default place", Rect{{-500, -500}, {1, 18}},
       Rect{{490, 452.5}, {460, 400}}},
      {"no caret: the default place", std::nullopt, Rect{{490, 452.5}, {460, 400}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AskPlacement::frame(c.caret, screens, mainVisible), c.expected);
  }
  EXPECT_EQ(AskPlacement::frame(std::nullopt, {}, std::nullopt), (Rect{{490, 450}, {460, 400}}));
}

}  // namespace
}  // namespace torvik
