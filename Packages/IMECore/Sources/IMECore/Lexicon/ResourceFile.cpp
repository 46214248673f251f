#include "IMECore/Lexicon/ResourceFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Foundation/FileDescriptor.h"
#include "IMECore/Text/Text.h"

namespace torvik::ResourceFile {
namespace {

std::shared_ptr<const Mapping> mapRange(const std::string& path, int64_t offset,
                                        std::optional<int64_t> length) {
  if (offset < 0) return nullptr;
  platform::FileDescriptor fd;
  // Non-blocking so that a FIFO put in a file's place cannot hang the open; it is refused below.
  do {
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  } while (!fd.valid() && errno == EINTR);
  if (!fd.valid()) return nullptr;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const int64_t fileSize = st.st_size;
  // Pages mapped past the end of the file fault (SIGBUS) when touched, so a region must lie
  // inside the file.
  const int64_t len = length ? *length : fileSize;
  if (len <= 0 || offset > fileSize || len > fileSize - offset) return nullptr;
  const long page = ::sysconf(_SC_PAGESIZE);
  const int64_t d = offset % (page > 0 ? page : 4096);
  const auto mapLength = static_cast<size_t>(len + d);
  void* start = ::mmap(nullptr, mapLength, PROT_READ, MAP_PRIVATE, fd.get(), offset - d);
  fd.reset();
  if (start == MAP_FAILED) return nullptr;
  return std::make_shared<const Mapping>(static_cast<const uint8_t*>(start) + d,
                                         static_cast<size_t>(len), start, mapLength);
}

const Region* regionFor(const std::filesystem::path& path) {
  const auto& table = regions();
  if (table.empty()) return nullptr;
  auto it = table.find(path.filename().string());
  return it == table.end() ? nullptr : &it->second;
}

std::optional<std::string> readWhole(const std::filesystem::path& path) {
  auto mapping = mapRange(path.string(), 0, std::nullopt);
  if (!mapping) {
    // An empty file is readable, just not mappable.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0 &&
        !ec && ::access(path.c_str(), R_OK) == 0) {
      return std::string();
    }
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(mapping->base), mapping->count);
}

}  // namespace

Mapping::~Mapping() { ::munmap(mapStart, mapLength); }

std::map<std::string, Region>& regions() {
  static std::map<std::string, Region> table;
  return table;
}

std::shared_ptr<const Mapping> map(const std::filesystem::path& path) {
  if (const Region* r = regionFor(path)) return mapRange(r->path, r->offset, r->length);
  return mapRange(path.string(), 0, std::nullopt);
}

std::optional<std::string> data(const std::filesystem::path& path) {
  if (const Region* r = regionFor(path)) {
    auto mapping = mapRange(r->path, r->offset, r->length);
    if (!mapping) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(mapping->base), mapping->count);
  }
  return readWhole(path);
}

std::optional<std::string> string(const std::filesystem::path& path) {
  if (regionFor(path)) {
    auto bytes = data(path);
    if (!bytes) return std::nullopt;
    return text::decodeLossy(*bytes);
  }
  auto bytes = readWhole(path);
  if (!bytes || !text::isValidUtf8(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace torvik::ResourceFile
