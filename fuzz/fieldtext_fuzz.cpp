// The text, selection and offsets of a field read through the accessibility service (whatever
// the application reports) as the input method's client record of it converts them: a caret or
// selection inside the text in UTF-16 units, substrings cut from the text, and replacements asked
// only for a stretch of whole scalars inside it.
//
// Input: the field's text, then a part of little-endian 32-bit numbers (selection start and end,
// then pairs of range location and length, each pair read and replaced).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Utf8.h"
#include "InputMethodKit/DBus/DBusTextClient.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace torvik;

int64_t number(std::string_view& bytes) {
  int32_t value = 0;
  if (bytes.size() >= sizeof value) {
    std::memcpy(&value, bytes.data(), sizeof value);
    bytes.remove_prefix(sizeof value);
  } else {
    bytes = {};
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::parts(fuzz::bytesOf(data, size), 2);
  const std::string text(parts[0]);
  std::string_view numbers = parts[1];
  const int64_t start = number(numbers);
  const int64_t end = number(numbers);
  const auto scalars = static_cast<int64_t>(platform::utf8::scalarCount(text));
  const auto units = static_cast<int64_t>(platform::utf8::utf16OffsetOfByte(text, text.size()));

  imk::DBusTextClient client(nullptr, nullptr);
  client.setProgram("app");
  imk::DBusTextClient::FieldAccess access;
  access.read = [&](const std::string&) -> std::optional<imk::DBusTextClient::FieldText> {
    return imk::DBusTextClient::FieldText{text, start, end};
  };
  access.replace = [&](const std::string&, int64_t from, int64_t to, std::string_view) {
    if (from < 0 || to < from || to > scalars) std::abort();
    return true;
  };
  client.setFieldAccess(access);

  const imk::TextRange selection = client.selectedRange();
  if (!selection.isNotFound() && (selection.location < 0 || selection.length < 0 ||
                                  selection.location + selection.length > units)) {
    std::abort();
  }
  while (!numbers.empty()) {
    const imk::TextRange range{number(numbers), number(numbers)};
    if (const auto piece = client.substring(range)) {
      if (piece->size() > text.size() || text.find(*piece) == std::string::npos) std::abort();
    }
    client.insertText("x", range);
    static_cast<void>(client.takeOperations());
  }
  return 0;
}
