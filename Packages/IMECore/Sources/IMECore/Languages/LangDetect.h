#pragma once

#include <optional>
#include <string_view>

#include "IMECore/Languages/LangCode.h"

namespace torvik {

// Guesses the language of a short text from the scripts of its characters, without a model or the
// network. Pure; callable from any thread.
namespace LangDetect {

// The dominant language of `text`: one of zh, ja, ko, ru, ar, hi, th, el, he, en, es and fr, or
// nothing when the text has no countable (non-white-space) character or no rule decides. Latin
// text is told apart as English, Spanish or French by accents, elisions and function words.
// Invalid UTF-8 is read lossily.
[[nodiscard]] std::optional<LangCode> dominant(std::string_view text);

}  // namespace LangDetect

}  // namespace torvik
