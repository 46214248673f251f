#include "ScreenCaptureKit/StackedWindows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace torvik::platform {
namespace {

template <typename T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// A property of a client is looked for this many levels below the root's child: a reparenting
// window manager puts the client one or two levels into its frame.
constexpr int kClientDepth = 3;

class X11StackedWindows final : public StackedWindows {
 public:
  X11StackedWindows(xcb_connection_t* connection, xcb_screen_t* screen)
      : connection_(connection), screen_(screen) {
    pid_ = atom("_NET_WM_PID");
    state_ = atom("_NET_WM_STATE");
    above_ = atom("_NET_WM_STATE_ABOVE");
    fullScreen_ = atom("_NET_WM_STATE_FULLSCREEN");
  }
  ~X11StackedWindows() override { xcb_disconnect(connection_); }

  std::expected<std::vector<StackedWindow>, std::string> windows() override {
    if (xcb_connection_has_error(connection_)) {
      return std::unexpected(std::string("the connection to the X server was lost"));
    }
    const std::vector<xcb_window_t> stack = children(screen_->root);
    std::vector<StackedWindow> list;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      if (auto window = describe(*it)) list.push_back(std::move(*window));
    }
    return list;
  }

  std::optional<Pointer> pointer() override {
    Reply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(
        connection_, xcb_query_pointer(connection_, screen_->root), nullptr));
    if (!reply || !reply->same_screen) return std::nullopt;
    return Pointer{{static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)},
                   (reply->mask & XCB_BUTTON_MASK_1) != 0};
  }

  bool keyboardGrabbed() override {
    Reply<xcb_grab_keyboard_reply_t> grab(
        xcb_grab_keyboard_reply(connection_,
                                xcb_grab_keyboard(connection_, 0, screen_->root, XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr));
    if (!grab) return false;
    if (grab->status == XCB_GRAB_STATUS_SUCCESS) {
      xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
      xcb_flush(connection_);
      return false;
    }
    return grab->status == XCB_GRAB_STATUS_ALREADY_GRABBED ||
           grab->status == XCB_GRAB_STATUS_FROZEN;
  }

 private:
  xcb_atom_t atom(const std::string& name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  std::vector<xcb_window_t> children(xcb_window_t window) {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!tree) return {};
    const xcb_window_t* first = xcb_query_tree_children(tree.get());
    return {first, first + xcb_query_tree_children_length(tree.get())};
  }

  std::optional<std::string> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    if (name == XCB_ATOM_NONE) return std::nullopt;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, name, type, 0, 1024), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    if (length < 0) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<size_t>(length));
  }

  // The window itself or the first window below it (breadth first, a few levels) with WM_CLASS.
  std::optional<xcb_window_t> client(xcb_window_t top) {
    std::vector<xcb_window_t> level{top};
    for (int depth = 0; depth < kClientDepth && !level.empty(); ++depth) {
      std::vector<xcb_window_t> next;
      for (xcb_window_t w : level) {
        if (property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) return w;
        for (xcb_window_t child : children(w)) next.push_back(child);
      }
      level = std::move(next);
    }
    return std::nullopt;
  }

  std::optional<StackedWindow> describe(xcb_window_t top) {
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, top), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
      return std::nullopt;
    }
    StackedWindow window{.id = top, .overrideRedirect = attributes->override_redirect != 0};
    window.raised = window.overrideRedirect;
    if (const auto inner = client(top)) {
      const auto wmClass = property(*inner, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
      std::tie(window.instance, window.className) = parseWmClass(wmClass.value_or(""));
      if (const auto pid = property(*inner, pid_, XCB_ATOM_CARDINAL); pid && pid->size() >= 4) {
        uint32_t value = 0;
        std::memcpy(&value, pid->data(), 4);
        window.pid = value;
      }
      if (const auto states = property(*inner, state_, XCB_ATOM_ATOM)) {
        for (size_t i = 0; i + 4 <= states->size(); i += 4) {
          uint32_t state = 0;
          std::memcpy(&state, states->data() + i, 4);
          if (state == above_ || state == fullScreen_) window.raised = true;
        }
      }
    }
    // Read last: a window gone while its properties were read has no geometry either, and is
    // left out rather than listed without its class.
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, top), nullptr));
    if (!geometry) return std::nullopt;
    window.frame = {{static_cast<double>(geometry->x), static_cast<double>(geometry->y)},
                    {static_cast<double>(geometry->width), static_cast<double>(geometry->height)}};
    return window;
  }

  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
  xcb_atom_t pid_ = XCB_ATOM_NONE;
  xcb_atom_t state_ = XCB_ATOM_NONE;
  xcb_atom_t above_ = XCB_ATOM_NONE;
  xcb_atom_t fullScreen_ = XCB_ATOM_NONE;
};

}  // namespace

std::pair<std::string, std::string> parseWmClass(std::string_view bytes) {
  const size_t end = bytes.find('\0');
  if (end == std::string_view::npos) return {std::string(bytes), ""};
  const std::string_view rest = bytes.substr(end + 1);
  return {std::string(bytes.substr(0, end)), std::string(rest.substr(0, rest.find('\0')))};
}

std::unique_ptr<StackedWindows> StackedWindows::openX11(const char* display) {
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(display, &screenNumber);
  if (!connection || xcb_connection_has_error(connection)) {
    if (connection) xcb_disconnect(connection);
    return nullptr;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.data) {
    xcb_disconnect(connection);
    return nullptr;
  }
  return std::make_unique<X11StackedWindows>(connection, it.data);
}

}  // namespace torvik::platform
