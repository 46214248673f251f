#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace torvik {

// What both programs need to know about the installed cloud word pack without loading it.
// Stateless; every function may be called from any thread.
namespace CloudLexiconInfo {

// Name of the installed pack folder, beside the user lexicon file.
inline constexpr std::string_view kDirectoryName = "CloudLexicon";
// First field of a pack's header line.
inline constexpr std::string_view kMarker = "#zefra-lexicon";
// Boolean setting that switches automatic pack updates.
inline constexpr std::string_view kAutoKey = "cloudLexicon.auto";

// The version of the pack installed in `folder`, read from the first line of its "words.tsv"
// (at most 64 bytes are read). 0 when there is no pack or its first line is not a pack header;
// never fails.
[[nodiscard]] int64_t installedVersion(const std::filesystem::path& folder);

// Display text of a version: a 12-digit yyyyMMddHHmm version as "yyyy-MM-dd HH:mm", any other
// version in plain decimal.
[[nodiscard]] std::string versionText(int64_t version);

}  // namespace CloudLexiconInfo
}  // namespace torvik
