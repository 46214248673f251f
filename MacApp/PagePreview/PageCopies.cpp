#include "MacApp/PagePreview/PageCopies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "Foundation/FileDescriptor.h"

namespace torvik {

namespace {

std::filesystem::path fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value == '/' ? std::filesystem::path(value) : std::filesystem::path();
}

// A folder we made ourselves: a real directory (not a link), ours, and closed to others.
bool privateFolder(const std::filesystem::path& folder) {
  struct stat info{};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

PageCopies::PageCopies(std::filesystem::path runtimeDir, std::filesystem::path tempDir)
    : runtimeDir_(std::move(runtimeDir)), tempDir_(std::move(tempDir)) {}

PageCopies::PageCopies()
    : PageCopies(fromEnvironment("XDG_RUNTIME_DIR"), [] {
        auto temp = fromEnvironment("TMPDIR");
        return temp.empty() ? std::filesystem::path("/tmp") : temp;
      }()) {}

PageCopies::~PageCopies() {
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string PageCopies::fileName(std::string_view source) {
  // FNV-1a: the same text gives the same name in every run, which is more than needed.
  uint64_t hash = 14695981039346656037ull;
  for (const char c : source) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return "page-" + std::to_string(hash) + ".html";
}

std::expected<void, int> PageCopies::makeFolder() {
  if (!folder_.empty()) {
    if (privateFolder(folder_)) return {};
    return std::unexpected(EACCES);
  }
  int error = ENOENT;
  for (const auto& base : {runtimeDir_, tempDir_}) {
    if (base.empty()) continue;
    std::string name = (base / "zefra-pages-XXXXXX").string();
    // mkdtemp makes the folder exclusively, mode 0700.
    if (::mkdtemp(name.data()) == nullptr) {
      error = errno;
      continue;
    }
    folder_ = name;
    return {};
  }
  return std::unexpected(error);
}

std::expected<std::filesystem::path, int> PageCopies::write(std::string_view source) {
  if (auto made = makeFolder(); !made) return std::unexpected(made.error());
  const auto target = folder_ / fileName(source);
  const auto partial = folder_ / (".partial-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(counter_++));
  platform::FileDescriptor fd(
      ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return std::unexpected(errno);
  const auto fail = [&partial](int error) {
    ::unlink(partial.c_str());
    return std::unexpected(error);
  };
  for (size_t done = 0; done < source.size();) {
    const ssize_t n = ::write(fd.get(), source.data() + done, source.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd.release()) != 0) return fail(errno);
  if (::rename(partial.c_str(), target.c_str()) != 0) return fail(errno);
  return target;
}

}  // namespace torvik
