#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Lexicon/Lexicon.h"

// Writer of the system lexicon "lexicon.bin" and its text form (IMECore/Lexicon/
// lexicon-text-format.md). Pure functions over their arguments; any thread may call them.
namespace torvik::tools::LexiconWriter {

struct Options {
  // Append the nine-key prefix index (48 heaviest records per 1-6 digit prefix, and syllable
  // weights).
  bool t9Index = true;
};

// The bytes of a lexicon file holding `entries`. Records are stored by code (bytewise), equal
// codes heaviest first, then in input order; the initials, nine-key and word indexes list the
// records by their own key, equal keys heaviest first, then in record order.
//
// Fails, naming the first offending entry, when a word is empty, longer than 255 bytes or not
// UTF-8; an entry has no syllables or more than 255; a syllable is empty or not all lower-case
// ASCII letters; a code is longer than 255 letters; a weight is outside the 16-bit signed range;
// or the file would outgrow its 32-bit offsets. Nothing is clamped.
[[nodiscard]] std::expected<std::string, std::string> build(std::vector<LexEntry> entries,
                                                            const Options& options = {});

// Builds as above and writes the file whole and atomically (a temporary file beside it, then a
// rename), mode 0644. The folder must exist. A file error fails with "<path>: <reason>".
[[nodiscard]] std::expected<void, std::string> writeFile(const std::filesystem::path& path,
                                                         std::vector<LexEntry> entries,
                                                         const Options& options = {});

// Parses the text form: one entry per line, word TAB syllables (single spaces between them) TAB
// weight; lines starting with "#" and empty lines are skipped; a trailing CR is ignored. Fails on
// the first malformed line, naming it by number; each entry gets the same checks as in build().
[[nodiscard]] std::expected<std::vector<LexEntry>, std::string> parseText(std::string_view text);

// The text form of every record in record order, after "#" comment lines describing the file.
// For a file that build() made, build(parseText(dump)) with the same options gives the same
// bytes back.
[[nodiscard]] std::string dumpText(const Lexicon& lexicon);

}  // namespace torvik::tools::LexiconWriter
