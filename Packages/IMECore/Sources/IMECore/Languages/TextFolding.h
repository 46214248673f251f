#pragma once

#include <string>
#include <string_view>

// Normalisation helpers private to the languages module. Invalid UTF-8 is decoded lossily.
// Pure functions, callable from any thread.
namespace torvik::languages {

// `text` in Unicode normalisation form C, so that a precomposed letter and its base-plus-mark
// spelling compare equal.
[[nodiscard]] std::string nfc(std::string_view text);

// `text` with case folded and diacritics removed, in form C, independent of any locale. Only the
// combining diacritical marks are removed (accents, tonos, breve and the like); vowel signs of
// Indic, Thai and Khmer scripts are letters of their words and stay.
[[nodiscard]] std::string foldCaseAndDiacritics(std::string_view text);

}  // namespace torvik::languages
