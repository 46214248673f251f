#include "ScreenCaptureKit/StackedWindows.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <string>
#include <thread>

#include "Events/Testing/Xvfb.h"
#include "ScreenCaptureKit/Testing/DesktopPrograms.h"

namespace torvik::platform {
namespace {

TEST(StackedWindows, WmClassPartsFromAnyBytes) {
  struct Case {
    std::string bytes;
    std::string instance, className;
  };
  const Case cases[] = {
      {std::string("flameshot\0flameshot\0", 20), "flameshot", "flameshot"},
      {std::string("gnome-screenshot\0Gnome-screenshot", 33), "gnome-screenshot",
       "Gnome-screenshot"},
      {"spectacle", "spectacle", ""},
      {std::string("\0\0", 2), "", ""},
      {"", "", ""},
      {std::string("a\0b\0c\0", 6), "a", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instance + "/" + c.className);
    EXPECT_EQ(parseWmClass(c.bytes), std::make_pair(c.instance, c.className));
  }
}

// A client of the test's own on the display, making top-level windows.
class Client {
 public:
  explicit Client(const char* display) : connection_(xcb_connect(display, nullptr)) {
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  }
  ~Client() { xcb_disconnect(connection_); }
  [[nodiscard]] xcb_screen_t* screen() const { return screen_; }
  [[nodiscard]] xcb_connection_t* connection() const { return connection_; }

  xcb_window_t window(int16_t x, int16_t y, uint16_t width, uint16_t height, bool overrideRedirect,
                      std::string_view wmClass, uint32_t pid) {
    const xcb_window_t id = xcb_generate_id(connection_);
    const uint32_t values[] = {overrideRedirect ? 1u : 0u};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, screen_->root, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                        8, static_cast<uint32_t>(wmClass.size()), wmClass.data());
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection_, 0, 11, "_NET_WM_PID");
    if (auto* reply = xcb_intern_atom_reply(connection_, cookie, nullptr)) {
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, reply->atom, XCB_ATOM_CARDINAL,
                          32, 1, &pid);
      free(reply);
    }
    xcb_map_window(connection_, id);
    xcb_flush(connection_);
    return id;
  }

 private:
  xcb_connection_t* connection_;
  xcb_screen_t* screen_ = nullptr;
};

// Waits until the windows whose class is `instance` are shown (a window manager maps late).
std::vector<StackedWindow> waitFor(StackedWindows& list, const std::string& instance) {
  for (int i = 0; i < 200; ++i) {
    auto windows = list.windows();
    if (windows) {
      for (const auto& w : *windows) {
        if (w.instance == instance) return *windows;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return {};
}

TEST(StackedWindows, OverridesAndManagedWindowsFrontToBackWithTheirClasses) {
  Xvfb server;
  if (!server.ready()) GTEST_SKIP() << "no Xvfb";
  Client client(server.name());
  const uint16_t width = client.screen()->width_in_pixels;
  const uint16_t height = client.screen()->height_in_pixels;
  const std::string tool("flameshot\0flameshot\0", 20);
  const std::string page("display\0Display\0", 16);
  client.window(40, 50, 300, 200, false, page, 111);
  const xcb_window_t overlay = client.window(0, 0, width, height, true, tool, 4242);
  auto list = StackedWindows::openX11(server.name());
  ASSERT_NE(list, nullptr);
  const auto windows = waitFor(*list, "display");
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0], (StackedWindow{.id = overlay,
                                       .instance = "flameshot",
                                       .className = "flameshot",
                                       .pid = 4242,
                                       .frame = {{0, 0}, {double(width), double(height)}},
                                       .overrideRedirect = true,
                                       .raised = true}));
  EXPECT_EQ(windows[1].className, "Display");
  EXPECT_EQ(windows[1].pid, 111);
  EXPECT_FALSE(windows[1].raised);

  // Under a reparenting window manager the page's frame is listed with its client's class.
  auto manager = DesktopProgram::windowManager(server.name());
  if (!manager) GTEST_SKIP() << "no window manager";
  std::vector<StackedWindow> managed;
  for (int i = 0; i < 200 && managed.empty(); ++i) {
    for (const auto& w : list->windows().value_or(std::vector<StackedWindow>{})) {
      if (w.instance == "display" && w.id != windows[1].id) managed.push_back(w);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_EQ(managed.size(), 1u) << "the page, now inside a frame";
  EXPECT_EQ(managed[0].className, "Display");
  EXPECT_EQ(managed[0].pid, 111);
  EXPECT_FALSE(managed[0].overrideRedirect);
  EXPECT_GT(managed[0].frame.width(), 300) << "the frame's border";
}

TEST(StackedWindows, WindowsThatVanishWhileTheyAreReadAreLeftOut) {
  Xvfb server;
  if (!server.ready()) GTEST_SKIP() << "no Xvfb";
  auto list = StackedWindows::openX11(server.name());
  ASSERT_NE(list, nullptr);
  Client tool(server.name());
  const std::string name("flameshot\0flameshot\0", 20);
  std::vector<xcb_window_t> windows;
  for (int i = 0; i < 60; ++i) {
    windows.push_back(tool.window(static_cast<int16_t>(i), 0, 100, 100, true, name, 1));
  }
  ASSERT_EQ(waitFor(*list, "flameshot").size(), windows.size());
  // Another client takes them away one by one while the list is read again and again.
  std::thread closer([&] {
    for (xcb_window_t w : windows) {
      xcb_destroy_window(tool.connection(), w);
      xcb_flush(tool.connection());
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  size_t last = windows.size();
  bool shrank = true;
  for (int i = 0; i < 50; ++i) {
    const auto now = list->windows();
    ASSERT_TRUE(now.has_value()) << now.error();
    for (const auto& w : *now) EXPECT_EQ(w.instance, "flameshot");
    shrank = shrank && now->size() <= last;
    last = now->size();
  }
  closer.join();
  EXPECT_TRUE(shrank);
  EXPECT_TRUE(list->windows()->empty());
}

TEST(StackedWindows, AKeyboardGrabOfAnotherClientIsSeen) {
  Xvfb server;
  if (!server.ready()) GTEST_SKIP() << "no Xvfb";
  auto list = StackedWindows::openX11(server.name());
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->keyboardGrabbed());
  EXPECT_FALSE(list->keyboardGrabbed()) << "its own test grab is released";
  Client tool(server.name());
  auto* reply = xcb_grab_keyboard_reply(
      tool.connection(),
      xcb_grab_keyboard(tool.connection(), 0, tool.screen()->root, XCB_CURRENT_TIME,
                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      nullptr);
  ASSERT_NE(reply, nullptr);
  free(reply);
  EXPECT_TRUE(list->keyboardGrabbed());
  xcb_ungrab_keyboard(tool.connection(), XCB_CURRENT_TIME);
  xcb_flush(tool.connection());
  free(xcb_get_input_focus_reply(tool.connection(), xcb_get_input_focus(tool.connection()),
                                 nullptr));
  EXPECT_FALSE(list->keyboardGrabbed());
}

}  // namespace
}  // namespace torvik::platform
