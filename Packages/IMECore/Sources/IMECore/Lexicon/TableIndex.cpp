#include "IMECore/Lexicon/TableIndex.h"

#include <bit>
#include <cstring>

#include "IMECore/Lexicon/LittleEndian.h"
#include "IMECore/Lexicon/ResourceLog.h"

namespace torvik::TableIndex {
namespace {

constexpr std::string_view kMagic = "TRVKIDX2";
constexpr size_t kKindSize = 8;
// Magic, kind, source size, source digest, section count, digest of the bytes after the header.
constexpr size_t kHeaderSize = 8 + kKindSize + 8 + 8 + 8 + 8;
constexpr size_t kBodyDigestAt = kHeaderSize - 8;
constexpr size_t kSectionEntrySize = 16;

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;

uint64_t round(uint64_t lane, uint64_t word) {
  return std::rotl(lane + word * kPrime2, 31) * kPrime1;
}

void putU64(std::string& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::string kindField(std::string_view kind) {
  std::string field(kind.substr(0, kKindSize));
  field.resize(kKindSize, '\0');
  return field;
}

}  // namespace

uint64_t digest(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  // Four independent lanes over 32-byte blocks keep the multiplies from waiting on each other,
  // so a table of megabytes is told apart in well under a millisecond.
  uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
  size_t at = 0;
  for (; at + 32 <= n; at += 32) {
    for (int lane = 0; lane < 4; ++lane) lanes[lane] = round(lanes[lane], u64At(p + at + 8 * lane));
  }
  uint64_t h = n * kPrime1;
  for (const uint64_t lane : lanes) h = (h ^ round(0, lane)) * kPrime1 + kPrime2;
  for (; at + 8 <= n; at += 8) h = std::rotl(h ^ round(0, u64At(p + at)), 27) * kPrime1 + kPrime2;
  for (; at < n; ++at) h = std::rotl(h ^ (p[at] * kPrime1), 11) * kPrime2;
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime1;
  return h ^ (h >> 32);
}

std::filesystem::path pathFor(const std::filesystem::path& table) {
  std::filesystem::path index = table;
  index += ".idx";
  return index;
}

std::string write(std::string_view kind, std::string_view source,
                  const std::vector<std::string>& sections) {
  std::string out(kMagic);
  out += kindField(kind);
  putU64(out, source.size());
  putU64(out, digest(source));
  putU64(out, sections.size());
  putU64(out, 0);  // the body's digest, once the body is there
  size_t offset = kHeaderSize + kSectionEntrySize * sections.size();
  const auto aligned = [](size_t at) { return (at + 7) & ~size_t{7}; };
  for (const std::string& section : sections) {
    offset = aligned(offset);
    putU64(out, offset);
    putU64(out, section.size());
    offset += section.size();
  }
  for (const std::string& section : sections) {
    out.resize(aligned(out.size()), '\0');
    out += section;
  }
  const uint64_t bodyDigest = digest(std::string_view(out).substr(kHeaderSize));
  for (size_t i = 0; i < 8; ++i) out[kBodyDigestAt + i] = static_cast<char>(bodyDigest >> (8 * i));
  return out;
}

std::optional<Image> open(const std::filesystem::path& path, std::string_view kind,
                          std::string_view source, size_t sectionCount) {
  auto mapping = ResourceFile::map(path);
  if (!mapping) {
    ResourceLog::unmappable(path);
    return std::nullopt;
  }
  const auto refuse = [&path](std::string_view reason) -> std::optional<Image> {
    ResourceLog::refused(path, reason);
    return std::nullopt;
  };
  if constexpr (std::endian::native != std::endian::little) return refuse("not this machine's");
  const uint8_t* base = mapping->base;
  const size_t size = mapping->count;
  if (size < kMagic.size() || std::memcmp(base, kMagic.data(), kMagic.size()) != 0) {
    return refuse("not a table index");
  }
  if (size < kHeaderSize) return refuse("damaged (shorter than its header)");
  if (std::memcmp(base + 8, kindField(kind).data(), kKindSize) != 0) {
    return refuse("an index of another kind of table");
  }
  if (u64At(base + 16) != source.size() || u64At(base + 24) != digest(source)) {
    return refuse("built from another version of its table");
  }
  if (u64At(base + 32) != sectionCount || size < kHeaderSize + kSectionEntrySize * sectionCount) {
    return refuse("damaged");
  }
  // Sections are read in place without further checks, and a damaged one can cost far more than
  // this pass: a zeroed slot table makes every look-up probe the whole table.
  const std::string_view body(reinterpret_cast<const char*>(base) + kHeaderSize,
                              size - kHeaderSize);
  if (u64At(base + kBodyDigestAt) != digest(body)) {
    return refuse("damaged (its sections do not match their digest)");
  }
  Image image;
  for (size_t i = 0; i < sectionCount; ++i) {
    const uint8_t* entry = base + kHeaderSize + kSectionEntrySize * i;
    const uint64_t offset = u64At(entry);
    const uint64_t length = u64At(entry + 8);
    if (offset % 8 != 0 || offset > size || length > size - offset) return refuse("damaged");
    image.sections.emplace_back(reinterpret_cast<const char*>(base) + offset, length);
  }
  image.mapping = std::move(mapping);
  return image;
}

}  // namespace torvik::TableIndex
