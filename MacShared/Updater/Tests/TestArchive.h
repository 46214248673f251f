#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <vector>

namespace torvik::test {

// One entry of a test archive: a regular file with its content unless `type` says otherwise
// (AE_IFDIR, AE_IFLNK with `link`, AE_IFCHR, …).
struct ArchiveEntry {
  std::string path;
  std::string content{};
  unsigned type = AE_IFREG;
  std::string link{};
};

// A tar archive (pax) of the entries, written by libarchive as a release tool would write it.
// Files under "bin/" are executable.
inline std::string tarOf(const std::vector<ArchiveEntry>& entries) {
  std::string bytes;
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_open(
      writer, &bytes, nullptr,
      [](archive*, void* out, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.path.starts_with("bin/") ? 0755 : 0644);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    if (e.type == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    archive_write_header(writer, entry);
    if (e.type == AE_IFREG) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return bytes;
}

}  // namespace torvik::test
