#include "Events/X11SyntheticKeys.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "Foundation/RegularFile.h"
#include "Foundation/Utf8.h"

namespace torvik::platform {

struct X11SyntheticKeys::Connection {
  Display* display = nullptr;
  Atom activeWindow = None;
  Atom wmPid = None;
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

std::unique_ptr<X11SyntheticKeys> X11SyntheticKeys::open(const char* displayName) {
  auto connection = std::make_unique<Connection>();
  connection->display = XOpenDisplay(displayName);
  if (!connection->display) return nullptr;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(connection->display, &event, &error, &major, &minor)) return nullptr;
  connection->activeWindow = XInternAtom(connection->display, "_NET_ACTIVE_WINDOW", False);
  connection->wmPid = XInternAtom(connection->display, "_NET_WM_PID", False);
  return std::unique_ptr<X11SyntheticKeys>(new X11SyntheticKeys(std::move(connection)));
}

X11SyntheticKeys::X11SyntheticKeys(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}
X11SyntheticKeys::~X11SyntheticKeys() = default;

namespace {

// One 32-bit item of a window property (a window or a cardinal), when the property has one.
std::optional<unsigned long> cardinalProperty(Display* display, Window window, Atom property,
                                              Atom type) {
  Atom actualType = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format, &items,
                         &after, &data) != Success) {
    return std::nullopt;
  }
  std::optional<unsigned long> value;
  if (data && actualType == type && format == 32 && items == 1) {
    value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return value;
}

}  // namespace

std::optional<X11SyntheticKeys::ActiveWindow> X11SyntheticKeys::activeWindow() {
  Display* display = connection_->display;
  const Window root = DefaultRootWindow(display);
  Window window = None;
  if (auto active = cardinalProperty(display, root, connection_->activeWindow, XA_WINDOW)) {
    window = static_cast<Window>(*active);
  }
  if (window == None) {
    int revert = 0;
    XGetInputFocus(display, &window, &revert);
  }
  if (window == None || window == PointerRoot || window == root) return std::nullopt;
  ActiveWindow found;
  found.window = window;
  // The focus may rest on a child of the application's top-level window: climb until a window
  // says whose it is.
  for (Window w = window; w != None && w != root;) {
    if (!found.pid) {
      if (auto pid = cardinalProperty(display, w, connection_->wmPid, XA_CARDINAL)) {
        found.pid = static_cast<pid_t>(*pid);
      }
    }
    if (found.instance.empty() && found.className.empty()) {
      XClassHint hint{};
      if (XGetClassHint(display, w, &hint)) {
        if (hint.res_name) found.instance = hint.res_name;
        if (hint.res_class) found.className = hint.res_class;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
      }
    }
    if (found.pid && !(found.instance.empty() && found.className.empty())) break;
    Window parent = None, rootReturn = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, w, &rootReturn, &parent, &children, &count)) break;
    if (children) XFree(children);
    w = parent;
  }
  return found;
}

bool X11SyntheticKeys::post(Key key) {
  Display* display = connection_->display;
  KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  KeyCode code = 0;
  bool withControl = true;
  switch (key) {
    case Key::selectAll:
      code = XKeysymToKeycode(display, XK_a);
      break;
    case Key::paste:
      code = XKeysymToKeycode(display, XK_v);
      break;
    case Key::backspace:
      code = XKeysymToKeycode(display, XK_BackSpace);
      withControl = false;
      break;
    case Key::find:
      code = XKeysymToKeycode(display, XK_f);
      break;
    case Key::quickSwitch:
      code = XKeysymToKeycode(display, XK_k);
      break;
    case Key::returnKey:
      code = XKeysymToKeycode(display, XK_Return);
      withControl = false;
      break;
    case Key::escape:
      code = XKeysymToKeycode(display, XK_Escape);
      withControl = false;
      break;
    case Key::copy:
      code = XKeysymToKeycode(display, XK_c);
      break;
    case Key::shiftLeft:
      code = XKeysymToKeycode(display, XK_Left);
      control = XKeysymToKeycode(display, XK_Shift_L);
      break;
    case Key::right:
      code = XKeysymToKeycode(display, XK_Right);
      withControl = false;
      break;
  }
  if (code == 0 || (withControl && control == 0)) return false;
  bool ok = true;
  if (withControl) ok &= XTestFakeKeyEvent(display, control, True, CurrentTime) != 0;
  ok &= XTestFakeKeyEvent(display, code, True, CurrentTime) != 0;
  ok &= XTestFakeKeyEvent(display, code, False, CurrentTime) != 0;
  if (withControl) ok &= XTestFakeKeyEvent(display, control, False, CurrentTime) != 0;
  XFlush(display);
  return ok;
}

bool isTerminalWindowClass(std::string_view instance, std::string_view className) {
  static constexpr std::array<std::string_view, 30> kTerminals = {"xterm",
                                                                  "uxterm",
                                                                  "gnome-terminal",
                                                                  "gnome-terminal-server",
                                                                  "konsole",
                                                                  "xfce4-terminal",
                                                                  "terminator",
                                                                  "tilix",
                                                                  "alacritty",
                                                                  "kitty",
                                                                  "urxvt",
                                                                  "rxvt",
                                                                  "st",
                                                                  "st-256color",
                                                                  "lxterminal",
                                                                  "mate-terminal",
                                                                  "qterminal",
                                                                  "terminology",
                                                                  "sakura",
                                                                  "guake",
                                                                  "yakuake",
                                                                  "org.wezfurlong.wezterm",
                                                                  "wezterm",
                                                                  "foot",
                                                                  "deepin-terminal",
                                                                  "tilda",
                                                                  "cool-retro-term",
                                                                  "eterm",
                                                                  "x-terminal-emulator",
                                                                  "xfce4-terminal-dropdown"};
  auto lower = [](std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) {
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return out;
  };
  const std::string a = lower(instance), b = lower(className);
  return std::ranges::any_of(kTerminals,
                             [&](std::string_view name) { return a == name || b == name; });
}

std::vector<std::string> processNames(std::string_view comm, std::string_view exe,
                                      std::string_view cmdline) {
  std::vector<std::string> names;
  auto add = [&names](std::string_view name) {
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.remove_suffix(1);
    const size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.empty() || !utf8::isValid(name)) return;
    if (std::ranges::find(names, name) == names.end()) names.emplace_back(name);
  };
  add(comm);
  add(exe);
  for (int word = 0; word < 2 && !cmdline.empty(); ++word) {
    const size_t end = cmdline.find('\0');
    add(cmdline.substr(0, end));
    if (end == std::string_view::npos) break;
    cmdline.remove_prefix(end + 1);
  }
  return names;
}

std::string processName(pid_t pid) {
  if (pid <= 0) return {};
  const auto comm = RegularFile::read(std::filesystem::path("/proc") / std::to_string(pid) / "comm",
                                      {.maxBytes = 256});
  const auto names = processNames(comm ? *comm : std::string(), {}, {});
  return names.empty() ? std::string() : names.front();
}

bool processRuns(pid_t pid, std::string_view program) {
  if (pid <= 0 || program.empty()) return false;
  const std::filesystem::path proc = std::filesystem::path("/proc") / std::to_string(pid);
  const auto comm = RegularFile::read(proc / "comm", {.maxBytes = 256});
  const auto cmdline = RegularFile::read(proc / "cmdline", {.maxBytes = 64 * 1024, .prefix = true});
  std::error_code error;
  const auto exe = std::filesystem::read_symlink(proc / "exe", error);
  const auto names =
      processNames(comm ? *comm : std::string(), error ? std::string() : exe.string(),
                   cmdline ? *cmdline : std::string());
  return std::ranges::find(names, program) != names.end();
}

}  // namespace torvik::platform
