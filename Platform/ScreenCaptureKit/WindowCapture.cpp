#include "ScreenCaptureKit/WindowCapture.h"

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace torvik::platform {
namespace {

template <typename T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

class X11WindowCapture final : public WindowCapture {
 public:
  X11WindowCapture(xcb_connection_t* connection, int screenNumber)
      : connection_(connection), screenNumber_(screenNumber) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    screen_ = it.data;
    clientListStacking_ = atom("_NET_CLIENT_LIST_STACKING");
    activeWindow_ = atom("_NET_ACTIVE_WINDOW");
    pid_ = atom("_NET_WM_PID");
    windowType_ = atom("_NET_WM_WINDOW_TYPE");
    typeNormal_ = atom("_NET_WM_WINDOW_TYPE_NORMAL");
    typeDialog_ = atom("_NET_WM_WINDOW_TYPE_DIALOG");
    state_ = atom("_NET_WM_STATE");
    stateHidden_ = atom("_NET_WM_STATE_HIDDEN");
    wmState_ = atom("WM_STATE");
    compositor_ = atom("_NET_WM_CM_S" + std::to_string(screenNumber_));
  }
  ~X11WindowCapture() override { xcb_disconnect(connection_); }

  [[nodiscard]] bool usable() const { return screen_ != nullptr; }

  std::expected<WindowListing, std::string> listWindows() override {
    if (xcb_connection_has_error(connection_)) {
      return std::unexpected(std::string("the connection to the X server was lost"));
    }
    const xcb_window_t root = screen_->root;
    std::vector<xcb_window_t> clients = property32(root, clientListStacking_, XCB_ATOM_WINDOW);
    if (clients.empty()) clients = topLevelClients(root);
    WindowListing listing;
    // Both lists run bottom to top.
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
      if (auto window = describe(*it)) listing.windows.push_back(*window);
    }
    const auto active = property32(root, activeWindow_, XCB_ATOM_WINDOW);
    xcb_window_t front = active.empty() ? xcb_window_t{XCB_WINDOW_NONE} : active.front();
    if (front == XCB_WINDOW_NONE) front = focusedWindow();
    if (front != XCB_WINDOW_NONE) listing.frontPid = ownerPid(front);
    return listing;
  }

  std::expected<QImage, std::string> grab(const ListedWindow& window) override {
    const auto id = static_cast<xcb_window_t>(window.id);
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, id), nullptr));
    if (!geometry) return std::unexpected(std::string("the window is gone"));
    if (compositorRuns()) {
      if (auto image = grabComposited(id, geometry->width, geometry->height)) return *image;
    }
    return grabOnScreen(id, geometry->width, geometry->height);
  }

  std::optional<Point> mouseLocation() override {
    Reply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(
        connection_, xcb_query_pointer(connection_, screen_->root), nullptr));
    if (!pointer || !pointer->same_screen) return std::nullopt;
    return Point{static_cast<double>(pointer->root_x), static_cast<double>(pointer->root_y)};
  }

 private:
  xcb_atom_t atom(const std::string& name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // The 32-bit values of a property of the given type (at most 4096 of them).
  std::vector<uint32_t> property32(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    if (property == XCB_ATOM_NONE) return {};
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, 4096), nullptr));
    if (!reply || reply->format != 32 || reply->type != type) return {};
    const int length = xcb_get_property_value_length(reply.get());
    if (length < 0) return {};
    const auto count = static_cast<size_t>(length) / 4;
    std::vector<uint32_t> values(count);
    if (count > 0) std::memcpy(values.data(), xcb_get_property_value(reply.get()), count * 4);
    return values;
  }

  bool hasProperty(xcb_window_t window, xcb_atom_t property) {
    if (property == XCB_ATOM_NONE) return false;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
        nullptr));
    return reply && reply->type != XCB_ATOM_NONE;
  }

  std::vector<xcb_window_t> children(xcb_window_t window) {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!tree) return {};
    const xcb_window_t* first = xcb_query_tree_children(tree.get());
    return {first, first + xcb_query_tree_children_length(tree.get())};
  }

  // Without a window manager's list: the root's children, each taken as its own client or as the
  // frame of the one child that marks itself as a client.
  std::vector<xcb_window_t> topLevelClients(xcb_window_t root) {
    std::vector<xcb_window_t> clients;
    for (xcb_window_t child : children(root)) {
      if (hasProperty(child, wmState_) || hasProperty(child, pid_)) {
        clients.push_back(child);
        continue;
      }
      for (xcb_window_t inner : children(child)) {
        if (hasProperty(inner, wmState_)) {
          clients.push_back(inner);
          break;
        }
      }
    }
    return clients;
  }

  std::optional<int64_t> ownerPid(xcb_window_t window) {
    for (int depth = 0; depth < 8 && window != XCB_WINDOW_NONE && window != screen_->root;
         ++depth) {
      const auto pid = property32(window, pid_, XCB_ATOM_CARDINAL);
      if (!pid.empty()) return static_cast<int64_t>(pid.front());
      Reply<xcb_query_tree_reply_t> tree(
          xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
      if (!tree) return std::nullopt;
      window = tree->parent;
    }
    return std::nullopt;
  }

  xcb_window_t focusedWindow() {
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    if (!focus || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT) return XCB_WINDOW_NONE;
    return focus->focus;
  }

  std::optional<ListedWindow> describe(xcb_window_t window) {
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
      return std::nullopt;
    }
    const auto states = property32(window, state_, XCB_ATOM_ATOM);
    if (std::ranges::find(states, stateHidden_) != states.end()) return std::nullopt;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, screen_->root, 0, 0),
        nullptr));
    if (!geometry || !origin) return std::nullopt;
    ListedWindow listed;
    listed.id = window;
    listed.pid = ownerPid(window);
    listed.frame = {{static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y)},
                    {static_cast<double>(geometry->width), static_cast<double>(geometry->height)}};
    const Rect screen{{0, 0},
                      {static_cast<double>(screen_->width_in_pixels),
                       static_cast<double>(screen_->height_in_pixels)}};
    if (!listed.frame.intersects(screen)) return std::nullopt;
    const auto types = property32(window, windowType_, XCB_ATOM_ATOM);
    const bool ordinary = types.empty() || types.front() == typeNormal_ ||
                          types.front() == typeDialog_;
    listed.layer = (ordinary && !attributes->override_redirect) ? 0 : 1;
    return listed;
  }

  bool compositorRuns() {
    if (compositor_ == XCB_ATOM_NONE) return false;
    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, compositor_), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
  }

  // The compositor keeps each top-level window's own pixels in an off-screen pixmap: the
  // client's part of its frame's pixmap has nothing lying over it.
  std::optional<QImage> grabComposited(xcb_window_t window, uint16_t width, uint16_t height) {
    xcb_window_t frame = window;
    for (int depth = 0; depth < 8; ++depth) {
      Reply<xcb_query_tree_reply_t> tree(
          xcb_query_tree_reply(connection_, xcb_query_tree(connection_, frame), nullptr));
      if (!tree) return std::nullopt;
      if (tree->parent == screen_->root || tree->parent == XCB_WINDOW_NONE) break;
      frame = tree->parent;
    }
    Reply<xcb_translate_coordinates_reply_t> offset(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, frame, 0, 0), nullptr));
    if (!offset) return std::nullopt;
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    if (Reply<xcb_generic_error_t> error(xcb_request_check(
            connection_, xcb_composite_name_window_pixmap_checked(connection_, frame, pixmap)));
        error) {
      return std::nullopt;
    }
    auto image = readImage(pixmap, offset->dst_x, offset->dst_y, width, height);
    xcb_free_pixmap(connection_, pixmap);
    xcb_flush(connection_);
    if (!image) return std::nullopt;
    return *image;
  }

  // The part of the window that lies on the screen, as the screen shows it.
  std::expected<QImage, std::string> grabOnScreen(xcb_window_t window, uint16_t width,
                                                  uint16_t height) {
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, screen_->root, 0, 0),
        nullptr));
    if (!origin) return std::unexpected(std::string("the window is gone"));
    const int x0 = std::max(0, -static_cast<int>(origin->dst_x));
    const int y0 = std::max(0, -static_cast<int>(origin->dst_y));
    const int x1 = std::min<int>(width, screen_->width_in_pixels - origin->dst_x);
    const int y1 = std::min<int>(height, screen_->height_in_pixels - origin->dst_y);
    if (x1 <= x0 || y1 <= y0) return std::unexpected(std::string("the window is off screen"));
    auto image = readImage(window, static_cast<int16_t>(x0), static_cast<int16_t>(y0),
                           static_cast<uint16_t>(x1 - x0), static_cast<uint16_t>(y1 - y0));
    if (!image) return std::unexpected(image.error());
    return *image;
  }

  std::expected<QImage, std::string> readImage(xcb_drawable_t drawable, int16_t x, int16_t y,
                                               uint16_t width, uint16_t height) {
    if (width == 0 || height == 0) return std::unexpected(std::string("the window is empty"));
    xcb_generic_error_t* rawError = nullptr;
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, width, height,
                      ~0u),
        &rawError));
    Reply<xcb_generic_error_t> error(rawError);
    if (!reply) {
      return std::unexpected("the window's pixels cannot be read (X error " +
                             std::to_string(error ? error->error_code : 0) + ")");
    }
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    int bitsPerPixel = 0;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
      if (it.data->depth == reply->depth) bitsPerPixel = it.data->bits_per_pixel;
    }
    const size_t stride = static_cast<size_t>(width) * 4;
    const auto length = static_cast<size_t>(xcb_get_image_data_length(reply.get()));
    if (bitsPerPixel != 32 || (reply->depth != 24 && reply->depth != 32) ||
        setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || length < stride * height) {
      return std::unexpected("the window's pixel format (depth " + std::to_string(reply->depth) +
                             ") is not read");
    }
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return std::unexpected(std::string("no memory for the window's pixels"));
    const uint8_t* data = xcb_get_image_data(reply.get());
    for (int row = 0; row < height; ++row) {
      std::memcpy(image.scanLine(row), data + static_cast<size_t>(row) * stride, stride);
    }
    return image;
  }

  xcb_connection_t* connection_;
  int screenNumber_;
  xcb_screen_t* screen_ = nullptr;
  xcb_atom_t clientListStacking_ = XCB_ATOM_NONE;
  xcb_atom_t activeWindow_ = XCB_ATOM_NONE;
  xcb_atom_t pid_ = XCB_ATOM_NONE;
  xcb_atom_t windowType_ = XCB_ATOM_NONE;
  xcb_atom_t typeNormal_ = XCB_ATOM_NONE;
  xcb_atom_t typeDialog_ = XCB_ATOM_NONE;
  xcb_atom_t state_ = XCB_ATOM_NONE;
  xcb_atom_t stateHidden_ = XCB_ATOM_NONE;
  xcb_atom_t wmState_ = XCB_ATOM_NONE;
  xcb_atom_t compositor_ = XCB_ATOM_NONE;
};

std::mutex gSharedMutex;
std::shared_ptr<WindowCapture> gShared;
bool gSharedSet = false;

}  // namespace

std::unique_ptr<WindowCapture> WindowCapture::openX11(const char* display) {
  if (!display && !std::getenv("DISPLAY")) return nullptr;
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(display, &screenNumber);
  if (!connection) return nullptr;
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return nullptr;
  }
  auto capture = std::make_unique<X11WindowCapture>(connection, screenNumber);
  if (!capture->usable()) return nullptr;
  return capture;
}

std::shared_ptr<WindowCapture> WindowCapture::shared() {
  std::lock_guard lock(gSharedMutex);
  if (!gShared && !gSharedSet) gShared = openX11();
  return gShared;
}

void WindowCapture::setShared(std::shared_ptr<WindowCapture> capture) {
  std::lock_guard lock(gSharedMutex);
  gSharedSet = capture != nullptr;
  gShared = std::move(capture);
}

}  // namespace torvik::platform
