#include "MacIME/ScreenshotTranslate/ScreenshotToolScan.h"

#include <gtest/gtest.h>

namespace torvik {
namespace {

using platform::Rect;
using platform::StackedWindow;

StackedWindow tool(uint64_t id, std::string name, Rect frame, bool raised = true,
                   std::optional<int64_t> pid = 100) {
  return {.id = id,
          .instance = name,
          .className = name,
          .pid = pid,
          .frame = frame,
          .overrideRedirect = raised,
          .raised = raised};
}

TEST(ShotToolScan, ScreenSizedRaisedToolWindowsOnSeveralScreens) {
  // Two screens side by side: 1280 by 800 and, to its right, 1920 by 1080.
  const std::vector<Rect> screens = {{{0, 0}, {1280, 800}}, {{1280, 0}, {1920, 1080}}};
  const auto owners = ShotToolScan::toolOwners(std::vector<std::string>{"mytool"});
  struct Case {
    const char* label;
    std::vector<StackedWindow> windows;
    std::optional<ShotOverlay> overlay;
  };
  const Case cases[] = {
      {"flameshot over the first screen",
       {tool(1, "flameshot", {{0, 0}, {1280, 800}})},
       ShotOverlay{.fullScreen = true, .owner = "flameshot", .pid = 100, .windowIDs = {1}}},
      {"over the second screen",
       {tool(2, "spectacle", {{1280, 0}, {1920, 1080}})},
       ShotOverlay{.fullScreen = true, .owner = "spectacle", .pid = 100, .windowIDs = {2}}},
      {"3 pixels right and 7 narrower still covers",
       {tool(3, "ksnip", {{3, 0}, {1273, 800}})},
       ShotOverlay{.fullScreen = true, .owner = "ksnip", .pid = 100, .windowIDs = {3}}},
      {"4 pixels right does not", {tool(4, "ksnip", {{4, 0}, {1273, 800}})}, std::nullopt},
      {"8 narrower does not", {tool(5, "ksnip", {{0, 0}, {1272, 800}})}, std::nullopt},
      {"across both screens is neither",
       {tool(6, "flameshot", {{0, 0}, {3200, 1080}})},
       std::nullopt},
      {"a screen-sized override that is no tool",
       {{.id = 7,
         .instance = "xscreensaver",
         .className = "XScreenSaver",
         .frame = {{0, 0}, {1280, 800}},
         .overrideRedirect = true,
         .raised = true}},
       std::nullopt},
      {"a tool's ordinary window",
       {tool(8, "flameshot", {{0, 0}, {1280, 800}}, false)},
       std::nullopt},
      {"a name from the setting, by its class part",
       {{.id = 9,
         .instance = "x",
         .className = "mytool",
         .pid = 5,
         .frame = {{0, 0}, {1280, 800}},
         .raised = true}},
       ShotOverlay{.fullScreen = true, .owner = "mytool", .pid = 5, .windowIDs = {9}}},
      {"case matters", {tool(10, "FLAMESHOT", {{0, 0}, {1280, 800}})}, std::nullopt},
      {"the one further back names the owner; every tool window is listed",
       {tool(11, "flameshot", {{0, 0}, {1280, 800}}, true, 1),
        tool(12, "flameshot", {{100, 100}, {200, 40}}, true, 1),
        tool(13, "slop", {{1280, 0}, {1920, 1080}}, true, std::nullopt)},
       ShotOverlay{.fullScreen = true, .owner = "slop", .pid = 0, .windowIDs = {11, 12, 13}}},
      {"only a small tool window", {tool(14, "flameshot", {{100, 100}, {200, 40}})}, std::nullopt},
      {"no windows", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ShotToolScan::shotOverlay(c.windows, screens, owners), c.overlay);
  }
}

TEST(ShotToolScan, EveryKnownToolNamesItsPackage) {
  const auto owners = ShotToolScan::toolOwners(std::nullopt);
  for (const auto& known : ShotToolScan::knownTools()) {
    SCOPED_TRACE(std::string(known.package));
    ASSERT_FALSE(known.names.empty());
    for (auto name : known.names) EXPECT_TRUE(owners.contains(std::string(name)));
  }
  EXPECT_FALSE(ShotToolScan::systemLastSelection().has_value());
}

}  // namespace
}  // namespace torvik
