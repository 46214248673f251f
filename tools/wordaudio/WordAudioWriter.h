#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/WordAudio/WordAudioPack.h"

// Writer of the word audio pack "word_audio.pack" and its text form (IMECore/WordAudio/
// word-audio-text-format.md). The clips are opaque bytes: this code packs what it is given
// under each word's key and never decodes audio. Pure functions apart from the named file
// operations; any thread may call them.
namespace torvik::tools::WordAudioWriter {

// The pack's file name in the resource folder.
inline constexpr char kFileName[] = "word_audio.pack";

// One word and its clip; an empty clip stores the word without audio.
struct Clip {
  std::string word;
  std::string bytes;

  friend bool operator==(const Clip&, const Clip&) = default;
};

// One line of the text form: a word and the path of its clip file (empty: no audio).
struct IndexLine {
  std::string word;
  std::string clipPath;

  friend bool operator==(const IndexLine&, const IndexLine&) = default;
};

// The bytes of a pack holding `clips`, each under WordAudioPack::normalizedKey(word); entries
// sorted by key bytes, clips laid out in key order. Fails, naming the word, when there are no
// clips, a word has no valid key (not UTF-8, empty after trimming, longer than 64 bytes) or its
// key holds a TAB, CR or LF (the text form could not carry it), two words share a key, or the
// pack would outgrow its 32-bit fields.
[[nodiscard]] std::expected<std::string, std::string> build(const std::vector<Clip>& clips);

// Builds as above and writes the file whole and atomically, mode 0644, into an existing folder.
// A file error fails with "<path>: <reason>".
[[nodiscard]] std::expected<void, std::string> writeFile(const std::filesystem::path& path,
                                                         const std::vector<Clip>& clips);

// Parses the text form: one line per word, word TAB clip path; empty lines and lines starting
// with "#" are skipped, a CR before the LF is ignored. Fails on the first line without exactly
// one TAB, naming it by number. Words are checked by build().
[[nodiscard]] std::expected<std::vector<IndexLine>, std::string> parseIndex(std::string_view text);

// Reads the clip file of every line, a relative path taken from `folder`. Fails with
// "<path>: cannot read" on the first file that cannot be read.
[[nodiscard]] std::expected<std::vector<Clip>, std::string> loadClips(
    const std::vector<IndexLine>& lines, const std::filesystem::path& folder);

// The clip file name dump uses for entry `index`: "clips/000042.caf".
[[nodiscard]] std::string clipFileName(int64_t index);

// The text form of `pack`: "#" lines describing it, then one line per entry in key order, key
// TAB clipFileName(index), the path left empty for an entry without a readable clip.
[[nodiscard]] std::string dumpText(const WordAudioPack& pack);

// Writes dumpText(pack) as "index.tsv" and every clip under its clipFileName into `folder`
// (created when missing), so that building that index gives a pack with the same entries; for a
// pack that build() made, the same bytes.
[[nodiscard]] std::expected<void, std::string> dumpToFolder(const WordAudioPack& pack,
                                                            const std::filesystem::path& folder);

}  // namespace torvik::tools::WordAudioWriter
