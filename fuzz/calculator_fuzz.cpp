// The text before the caret, as an application reports it, read by the calculator behind "=":
// any bytes. A result is a number as the calculator writes one: a whole number for a calculation
// of whole numbers without a division, otherwise digits with at most one point.

#include <cstdlib>
#include <string>

#include "IMECore/Languages/Arithmetic.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  const std::string_view text = fuzz::bytesOf(data, size);
  const auto result = Arithmetic::trailingResult(text);
  if (result) {
    std::string_view digits = *result;
    if (digits.starts_with('-')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789.") != std::string_view::npos ||
        digits.find('.') != digits.rfind('.')) {
      std::abort();
    }
  }
  (void)Arithmetic::evaluate(text);
  return 0;
}
