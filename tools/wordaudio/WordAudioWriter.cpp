#include "tools/wordaudio/WordAudioWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

#include "Foundation/AtomicFile.h"
#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/Text/Text.h"

namespace torvik::tools::WordAudioWriter {
namespace {

constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();

void appendU32(std::string& out, uint64_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string quotedWord(std::string_view word) { return "\"" + text::decodeLossy(word) + "\""; }

std::string failure(const std::filesystem::path& path, const platform::AtomicFile::Error& error) {
  return path.string() + ": " + std::strerror(error.code);
}

}  // namespace

std::expected<std::string, std::string> build(const std::vector<Clip>& clips) {
  if (clips.empty()) return std::unexpected("a pack needs at least one word");
  if (clips.size() > kU32Max) return std::unexpected("too many words");

  struct Keyed {
    std::string key;
    const Clip* clip;
  };
  std::vector<Keyed> entries;
  entries.reserve(clips.size());
  std::map<std::string, const Clip*> seen;
  for (const Clip& clip : clips) {
    auto key = WordAudioPack::normalizedKey(clip.word);
    if (!key) {
      return std::unexpected(quotedWord(clip.word) +
                             ": not UTF-8, empty, or longer than 64 bytes once trimmed and "
                             "lower-cased");
    }
    if (key->find_first_of("\t\r\n") != std::string::npos) {
      return std::unexpected(quotedWord(clip.word) + ": holds a TAB or line break");
    }
    if (clip.bytes.size() > kU32Max)
      return std::unexpected(quotedWord(clip.word) + ": clip too long");
    auto [it, inserted] = seen.emplace(*key, &clip);
    if (!inserted) {
      return std::unexpected(quotedWord(clip.word) + " and " + quotedWord(it->second->word) +
                             " share the key " + quotedWord(*key));
    }
    entries.push_back({std::move(*key), &clip});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Keyed& a, const Keyed& b) { return a.key < b.key; });

  std::string index, keys, data;
  for (const Keyed& e : entries) {
    if (keys.size() > kU32Max || data.size() > kU32Max) {
      return std::unexpected("the pack would outgrow its 32-bit offsets");
    }
    appendU32(index, keys.size());
    appendU32(index, data.size());
    appendU32(index, e.clip->bytes.size());
    keys += e.key;
    data += e.clip->bytes;
  }
  if (keys.size() > kU32Max || data.size() > kU32Max) {
    return std::unexpected("the pack would outgrow its 32-bit offsets");
  }
  appendU32(index, keys.size());
  appendU32(index, data.size());
  appendU32(index, 0);

  std::string out = "ZFAU";
  appendU32(out, 1);
  appendU32(out, entries.size());
  appendU32(out, keys.size());
  return out + index + keys + data;
}

std::expected<void, std::string> writeFile(const std::filesystem::path& path,
                                           const std::vector<Clip>& clips) {
  auto bytes = build(clips);
  if (!bytes) return std::unexpected(bytes.error());
  auto written =
      platform::AtomicFile::writeAtomically(path, *bytes, {.mode = 0644, .createFolders = false});
  if (!written) return std::unexpected(failure(path, written.error()));
  return {};
}

std::expected<std::vector<IndexLine>, std::string> parseIndex(std::string_view text) {
  std::vector<IndexLine> lines;
  const auto pieces = text::split(text, '\n', /*keepEmpty=*/true);
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string_view line = pieces[i];
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const auto fields = text::split(line, '\t', /*keepEmpty=*/true);
    if (fields.size() != 2) {
      return std::unexpected("line " + std::to_string(i + 1) +
                             ": expected a word and a clip path separated by one TAB");
    }
    lines.push_back({std::string(fields[0]), std::string(fields[1])});
  }
  return lines;
}

std::expected<std::vector<Clip>, std::string> loadClips(const std::vector<IndexLine>& lines,
                                                        const std::filesystem::path& folder) {
  std::vector<Clip> clips;
  clips.reserve(lines.size());
  for (const IndexLine& line : lines) {
    Clip clip{line.word, {}};
    if (!line.clipPath.empty()) {
      const std::filesystem::path path = folder / line.clipPath;
      auto bytes = ResourceFile::data(path);
      if (!bytes) return std::unexpected(path.string() + ": cannot read");
      clip.bytes = std::move(*bytes);
    }
    clips.push_back(std::move(clip));
  }
  return clips;
}

std::string clipFileName(int64_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "clips/%06lld.caf", static_cast<long long>(index));
  return name;
}

std::string dumpText(const WordAudioPack& pack) {
  int64_t withAudio = 0;
  std::string lines;
  for (int64_t i = 0; i < pack.wordCount(); ++i) {
    const bool hasClip = pack.clipAt(i).has_value();
    withAudio += hasClip ? 1 : 0;
    lines += std::string(pack.keyAt(i)) + "\t" + (hasClip ? clipFileName(i) : "") + "\n";
  }
  return "# " + std::to_string(pack.wordCount()) + " words, " + std::to_string(withAudio) +
         " with audio\n# word\tclip file\n" + lines;
}

std::expected<void, std::string> dumpToFolder(const WordAudioPack& pack,
                                              const std::filesystem::path& folder) {
  const std::filesystem::path clipFolder = folder / "clips";
  if (auto made = platform::AtomicFile::ensureDirectory(clipFolder, 0755); !made) {
    return std::unexpected(failure(clipFolder, made.error()));
  }
  const platform::AtomicFile::WriteOptions options{.mode = 0644, .createFolders = false};
  for (int64_t i = 0; i < pack.wordCount(); ++i) {
    const auto clip = pack.clipAt(i);
    if (!clip) continue;
    const std::filesystem::path path = folder / clipFileName(i);
    if (auto written = platform::AtomicFile::writeAtomically(path, *clip, options); !written) {
      return std::unexpected(failure(path, written.error()));
    }
  }
  const std::filesystem::path index = folder / "index.tsv";
  if (auto written = platform::AtomicFile::writeAtomically(index, dumpText(pack), options);
      !written) {
    return std::unexpected(failure(index, written.error()));
  }
  return {};
}

}  // namespace torvik::tools::WordAudioWriter
