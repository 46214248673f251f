// The text before the caret, as an application reports it: the sentence functions take any
// bytes. A sentence found holds a Han character and no sentence end and is at most 100
// characters; the stretches a swap replaces are ends of the text, byte for byte.

#include <cstdlib>

#include "IMECore/Text/Text.h"
#include "MacIME/InTextTranslation/SentenceText.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  const std::string_view text = fuzz::bytesOf(data, size);
  const auto last = SentenceText::last(text);
  if (last) {
    const auto characters = text::characters(*last);
    if (characters.empty() || characters.size() > 100) std::abort();
    for (const auto& character : characters) {
      if (SentenceText::isTerminator(character)) std::abort();
    }
    (void)SentenceText::length(*last);
  }
  if (const auto tail = SentenceText::tail(text)) {
    if (!last || tail->source != *last || !text.ends_with(tail->target)) std::abort();
  }
  for (const bool wholeBox : {false, true}) {
    if (const auto span = SentenceText::span(text, wholeBox)) {
      if (span->source.empty() || !text.ends_with(span->target)) std::abort();
    }
  }
  return 0;
}
