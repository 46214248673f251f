// What the input-method program sends the fcitx5 addon for a preedit: the shown text and the
// composition as typed, both bytes off the bus. The runs the addon shows must spell the shown text
// whole, and what a client commits of them by itself is the typed text or nothing.

#include <cstdlib>

#include "Frontend/fcitx5/ClientOps.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  const auto parts = fuzz::parts(fuzz::bytesOf(data, size), 2);
  const std::string_view shown = parts[0];
  const std::string_view typed = parts[1];
  const auto runs = fcitx5::preeditRuns(shown, typed);
  std::string whole;
  for (const auto& run : runs) {
    if (run.text.empty()) std::abort();
    whole += run.text;
  }
  if (whole != shown) std::abort();
  const std::string committed = fcitx5::commitForm(runs);
  const std::string_view expected = typed.empty() ? shown : typed;
  if (!committed.empty() && committed != expected) std::abort();
  // The caret the addon gives the input context stays inside the text.
  const auto caret = fcitx5::preeditCaret(shown, static_cast<int32_t>(size) - 8);
  if (caret > static_cast<int32_t>(shown.size())) std::abort();
  return 0;
}
