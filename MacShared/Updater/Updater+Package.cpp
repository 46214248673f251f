// The package's checks and its safe unpacking.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "Foundation/FileDescriptor.h"
#include "MacShared/Updater/Updater.h"

#ifndef TORVIK_RELEASE_SIGNING_KEY
#define TORVIK_RELEASE_SIGNING_KEY ""
#endif

namespace torvik::Updater {
namespace {

namespace fs = std::filesystem;

// The maker's release key. A build for another publisher names its own with the CMake setting
// TORVIK_RELEASE_SIGNING_KEY (base64 of the 32-byte public key), which replaces this one.
constexpr std::array<uint8_t, 32> kBuiltInKey = {
    0x8c, 0xee, 0xea, 0x16, 0x41, 0xf6, 0x33, 0x52, 0xa8, 0xa7, 0x6c, 0xa7, 0x5d, 0x28, 0xa5, 0x14,
    0xeb, 0x72, 0x66, 0x93, 0x85, 0xbf, 0x4d, 0x9c, 0xee, 0x63, 0x1e, 0x1f, 0xf2, 0xea, 0x20, 0xbc};

// A read-only mapping of a whole file.
class Mapping {
 public:
  static std::unique_ptr<Mapping> open(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    struct stat info {};
    std::unique_ptr<Mapping> mapping;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
      void* bytes =
          ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (bytes != MAP_FAILED) {
        mapping.reset(
            new Mapping(static_cast<const uint8_t*>(bytes), static_cast<size_t>(info.st_size)));
      }
    }
    ::close(fd);
    return mapping;
  }
  ~Mapping() { ::munmap(const_cast<uint8_t*>(bytes_), size_); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  [[nodiscard]] const uint8_t* bytes() const { return bytes_; }
  [[nodiscard]] size_t size() const { return size_; }

 private:
  Mapping(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  const uint8_t* bytes_;
  size_t size_;
};

// Whether the path of an entry stays inside the folder: relative, without "..", not empty.
bool isInsidePath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  const fs::path parts(path);
  for (const auto& part : parts) {
    if (part == "..") return false;
  }
  return true;
}

// Whether a symbolic link at `entry` whose content is `target` points inside the folder.
bool linkStaysInside(std::string_view entry, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  int depth = 0;
  const fs::path folder = fs::path(entry).parent_path();
  for (const auto& part : folder) {
    if (part != "." && !part.empty()) ++depth;
  }
  for (const auto& part : fs::path(target)) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  return true;
}

struct ArchiveReader {
  archive* handle = archive_read_new();
  ~ArchiveReader() { archive_read_free(handle); }
};

struct ArchiveWriter {
  archive* handle = archive_write_disk_new();
  ~ArchiveWriter() { archive_write_free(handle); }
};

}  // namespace

std::span<const uint8_t, 32> builtInSigningKey() {
  static const std::array<uint8_t, 32> key = [] {
    const std::string_view configured = TORVIK_RELEASE_SIGNING_KEY;
    std::array<uint8_t, 48> decoded{};
    if (!configured.empty() && configured.size() == 44 &&
        EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(configured.data()),
                        static_cast<int>(configured.size())) == 33) {
      std::array<uint8_t, 32> key{};
      std::memcpy(key.data(), decoded.data(), key.size());
      return key;
    }
    return kBuiltInKey;
  }();
  return key;
}

bool verifySignature(const fs::path& file, std::span<const uint8_t> signature,
                     std::span<const uint8_t> publicKey) {
  if (signature.size() != 64 || publicKey.size() != 32) return false;
  const auto mapping = Mapping::open(file);
  if (!mapping) return false;
  EVP_PKEY* key =
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size());
  if (!key) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool valid = false;
  if (context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1) {
    valid = EVP_DigestVerify(context, signature.data(), signature.size(), mapping->bytes(),
                             mapping->size()) == 1;
  }
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return valid;
}

std::optional<std::string> extractSafely(const fs::path& archivePath, const fs::path& target) {
  std::error_code error;
  if (!fs::create_directories(target, error) || error) {
    return "cannot create " + target.string() + ": " + error.message();
  }
  ArchiveReader reader;
  archive_read_support_filter_all(reader.handle);
  archive_read_support_format_tar(reader.handle);
  archive_read_support_format_zip(reader.handle);
  if (archive_read_open_filename(reader.handle, archivePath.c_str(), 1 << 16) != ARCHIVE_OK) {
    return std::string("not an archive: ") + archive_error_string(reader.handle);
  }
  ArchiveWriter writer;
  // Besides the checks below, libarchive itself refuses ".." and writing through symbolic links
  // (the entry's path is made absolute under `target` here, so absolute paths are refused above);
  // permissions keep only the owner's, group's and others' read/write/execute.
  archive_write_disk_set_options(writer.handle, ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                    ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                    ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME);
  archive_entry* entry = nullptr;
  for (;;) {
    const int status = archive_read_next_header(reader.handle, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      return std::string("broken archive: ") + archive_error_string(reader.handle);
    }
    const char* rawPath = archive_entry_pathname(entry);
    const std::string path = rawPath ? rawPath : "";
    if (!isInsidePath(path)) return "entry outside the folder: " + path;
    if (archive_entry_hardlink(entry) != nullptr) return "hard link: " + path;
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      const char* link = archive_entry_symlink(entry);
      if (!link || !linkStaysInside(path, link)) return "link out of the folder: " + path;
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return "not a file or folder: " + path;
    }
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    const std::string placed = (target / path).string();
    archive_entry_set_pathname(entry, placed.c_str());
    if (archive_write_header(writer.handle, entry) != ARCHIVE_OK) {
      return std::string("cannot write ") + path + ": " + archive_error_string(writer.handle);
    }
    if (type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int read = archive_read_data_block(reader.handle, &block, &size, &offset);
        if (read == ARCHIVE_EOF) break;
        if (read != ARCHIVE_OK) {
          return std::string("broken archive: ") + archive_error_string(reader.handle);
        }
        if (archive_write_data_block(writer.handle, block, size, offset) != ARCHIVE_OK) {
          return std::string("cannot write ") + path + ": " + archive_error_string(writer.handle);
        }
      }
    }
    if (archive_write_finish_entry(writer.handle) != ARCHIVE_OK) {
      return std::string("cannot write ") + path + ": " + archive_error_string(writer.handle);
    }
  }
  if (archive_write_close(writer.handle) != ARCHIVE_OK) {
    return std::string("cannot finish: ") + archive_error_string(writer.handle);
  }
  return std::nullopt;
}

}  // namespace torvik::Updater
