#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Lexicon/ResourceFile.h"

namespace torvik::TableIndex {

// A text table that takes long to parse (a hundred thousand lines into hash tables) can ship with
// an index: the tables its reader would build, written out as byte blocks ("sections") that the
// reader maps and reads in place instead. The index names the bytes of the text it was built
// from, so an index left beside a changed table is refused and the text is read as before; and
// it carries the digest of its own bytes after the header, so a damaged section is refused too
// instead of being read in place.
//
// Layout (little-endian): "TRVKIDX2", the kind (8 bytes, NUL-padded), the text's size and
// digest, the section count, the digest of every byte after the header, then each section's
// offset and length; sections start 8-aligned.
// Section contents are the reader's own and hold native-layout structures, so an index is only
// read on the kind of machine that wrote it (any little-endian 64-bit Linux).

// A fast 64-bit digest of `bytes`, to tell one table text from another (not a cryptographic hash).
[[nodiscard]] uint64_t digest(std::string_view bytes);

// The index beside the table at `table`: the same path with ".idx" appended.
[[nodiscard]] std::filesystem::path pathFor(const std::filesystem::path& table);

// The index bytes of `sections` for a table of `kind` (at most 8 bytes) built from `source`.
[[nodiscard]] std::string write(std::string_view kind, std::string_view source,
                                const std::vector<std::string>& sections);

struct Image {
  std::shared_ptr<const ResourceFile::Mapping> mapping;
  // Each section's bytes, inside the mapping.
  std::vector<std::string_view> sections;
};

// The index at `path` when it is of `kind`, built from exactly `source`, holds `sectionCount`
// sections inside the file, and its bytes match their digest; none otherwise. An index that is
// there but refused logs one ResourceLog line; none at all is no fault.
[[nodiscard]] std::optional<Image> open(const std::filesystem::path& path, std::string_view kind,
                                        std::string_view source, size_t sectionCount);

}  // namespace torvik::TableIndex
