// The input-method server's bus protocol (Platform/InputMethodKit/DBus/protocol.md) as it arrives
// off the wire: the input is one D-Bus message in wire format, decoded by libdbus as both ends'
// bus libraries decode what they receive. A message of the protocol's shape then goes where its
// values go at each end:
// - answers and ClientOps signals, (u serial, a(usi) ops) after the session id or the handled
//   flag, to the addon's batch sequencing, whose preedit carets must land on a character
//   boundary of their text (or be -1);
// - the server's setters and keys, to the client field's record of the surrounding text and
//   caret, which the controller then questions, and to the X key translation.

#include <dbus/dbus.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Frontend/fcitx5/ClientOps.h"
#include "InputMethodKit/DBus/DBusTextClient.h"
#include "InputMethodKit/X11Keys.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace torvik;

// Reads the message's arguments in order, each of the type asked; a read of another type fails
// the reader, which then stays failed.
class Arguments {
 public:
  explicit Arguments(DBusMessage* message) { ok_ = dbus_message_iter_init(message, &iter_); }
  explicit Arguments(const DBusMessageIter& iter) : iter_(iter), ok_(true) {}

  template <class T>
  std::optional<T> basic(int type) {
    if (!ok_ || dbus_message_iter_get_arg_type(&iter_) != type) return fail<T>();
    T value{};
    dbus_message_iter_get_basic(&iter_, &value);
    dbus_message_iter_next(&iter_);
    return value;
  }
  std::optional<std::string> string() {
    const auto text = basic<const char*>(DBUS_TYPE_STRING);
    if (!text) return std::nullopt;
    return std::string(*text);
  }
  // The elements of an array of structs, each as its own reader.
  std::optional<std::vector<Arguments>> structs() {
    if (!ok_ || dbus_message_iter_get_arg_type(&iter_) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&iter_) != DBUS_TYPE_STRUCT) {
      return fail<std::vector<Arguments>>();
    }
    DBusMessageIter array;
    dbus_message_iter_recurse(&iter_, &array);
    std::vector<Arguments> items;
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
      DBusMessageIter fields;
      dbus_message_iter_recurse(&array, &fields);
      items.emplace_back(fields);
      dbus_message_iter_next(&array);
    }
    dbus_message_iter_next(&iter_);
    return items;
  }
  [[nodiscard]] bool atEnd() {
    return ok_ && dbus_message_iter_get_arg_type(&iter_) == DBUS_TYPE_INVALID;
  }

 private:
  template <class T>
  std::optional<T> fail() {
    ok_ = false;
    return std::nullopt;
  }
  DBusMessageIter iter_{};
  bool ok_ = false;
};

std::optional<fcitx5::OpBatch> readBatch(Arguments& args) {
  const auto serial = args.basic<uint32_t>(DBUS_TYPE_UINT32);
  auto items = args.structs();
  if (!serial || !items || !args.atEnd()) return std::nullopt;
  fcitx5::OpBatch batch{.serial = *serial, .ops = {}};
  for (Arguments& item : *items) {
    const auto kind = item.basic<uint32_t>(DBUS_TYPE_UINT32);
    auto text = item.string();
    const auto cursor = item.basic<int32_t>(DBUS_TYPE_INT32);
    if (!kind || !text || !cursor || !item.atEnd()) return std::nullopt;
    batch.ops.push_back({*kind, std::move(*text), *cursor});
  }
  return batch;
}

void sequence(const fcitx5::OpBatch& batch) {
  for (const auto policy : {fcitx5::CommitPolicy::apply, fcitx5::CommitPolicy::leaveOut}) {
    fcitx5::OpSequencer sequencer;
    for (int round = 0; round < 2; ++round) {
      for (const auto& action : sequencer.plan(batch, policy)) {
        if (action.type != fcitx5::ClientAction::Type::preedit || action.cursor == -1) continue;
        const std::string_view text = action.text;
        if (action.cursor < 0 || static_cast<size_t>(action.cursor) > text.size()) std::abort();
        if (static_cast<size_t>(action.cursor) < text.size() &&
            (static_cast<unsigned char>(text[static_cast<size_t>(action.cursor)]) & 0xC0) == 0x80) {
          std::abort();
        }
      }
    }
  }
}

// What the controller asks of a field after the frontend reported it.
void question(imk::DBusTextClient& client) {
  const imk::TextRange selected = client.selectedRange();
  (void)client.substring(selected);
  if (!selected.isNotFound()) (void)client.substring({0, selected.location});
  (void)client.substring({0, 1 << 20});
  (void)client.firstRect(selected);
  (void)client.lineRect(0);
  (void)client.contentPurpose();
}

void serve(DBusMessage* message, std::string_view member) {
  Arguments args(message);
  const auto id = args.basic<uint64_t>(DBUS_TYPE_UINT64);
  if (!id) return;
  imk::DBusTextClient client([](const platform::Rect& pixels) { return pixels; }, [] {});
  if (member == "SetSurroundingText") {
    auto text = args.string();
    const auto cursor = args.basic<uint32_t>(DBUS_TYPE_UINT32);
    const auto anchor = args.basic<uint32_t>(DBUS_TYPE_UINT32);
    if (!text || !cursor || !anchor || !args.atEnd()) return;
    client.setSurroundingText(std::move(*text), *cursor, *anchor);
    question(client);
  } else if (member == "SetCaretRect") {
    const auto x = args.basic<int32_t>(DBUS_TYPE_INT32);
    const auto y = args.basic<int32_t>(DBUS_TYPE_INT32);
    const auto width = args.basic<int32_t>(DBUS_TYPE_INT32);
    const auto height = args.basic<int32_t>(DBUS_TYPE_INT32);
    if (!x || !y || !width || !height || !args.atEnd()) return;
    client.setCaretRect(
        platform::Rect{{static_cast<double>(*x), static_cast<double>(*y)},
                       {static_cast<double>(*width), static_cast<double>(*height)}});
    question(client);
  } else if (member == "SetCapabilities") {
    const auto capabilities = args.basic<uint64_t>(DBUS_TYPE_UINT64);
    if (!capabilities || !args.atEnd()) return;
    client.setCapabilities(*capabilities);
    (void)client.contentPurpose();
  } else if (member == "ProcessKey") {
    const auto keysym = args.basic<uint32_t>(DBUS_TYPE_UINT32);
    const auto state = args.basic<uint32_t>(DBUS_TYPE_UINT32);
    const auto keycode = args.basic<uint32_t>(DBUS_TYPE_UINT32);
    const auto isRelease = args.basic<dbus_bool_t>(DBUS_TYPE_BOOLEAN);
    const auto micros = args.basic<uint64_t>(DBUS_TYPE_UINT64);
    auto text = args.string();
    if (!keysym || !state || !keycode || !isRelease || !micros || !text || !args.atEnd()) return;
    const imk::X11Key key{.keysym = *keysym,
                          .state = *state,
                          .isRelease = *isRelease != 0,
                          .text = std::move(*text),
                          .timestamp = static_cast<double>(*micros) / 1e6,
                          .isRepeat = false};
    (void)imk::translateX11Key(key);
    (void)imk::translateX11Key(key, {.optionMask = *state, .commandMask = *keycode});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogs quiet;
  if (size > static_cast<size_t>(INT32_MAX)) return 0;
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* message =
      dbus_message_demarshal(reinterpret_cast<const char*>(data), static_cast<int>(size), &error);
  dbus_error_free(&error);
  if (message == nullptr) return 0;
  const char* member = dbus_message_get_member(message);
  const std::string_view name = member ? member : "";
  switch (dbus_message_get_type(message)) {
    case DBUS_MESSAGE_TYPE_METHOD_CALL:
      serve(message, name);
      break;
    case DBUS_MESSAGE_TYPE_SIGNAL:
    case DBUS_MESSAGE_TYPE_METHOD_RETURN: {
      Arguments args(message);
      // A ClientOps signal starts with the session, a ProcessKey answer with the handled flag.
      const std::string_view signature = dbus_message_get_signature(message);
      if (signature.starts_with("t")) (void)args.basic<uint64_t>(DBUS_TYPE_UINT64);
      if (signature.starts_with("b")) (void)args.basic<dbus_bool_t>(DBUS_TYPE_BOOLEAN);
      if (const auto batch = readBatch(args)) sequence(*batch);
      break;
    }
    default:
      break;
  }
  dbus_message_unref(message);
  return 0;
}
