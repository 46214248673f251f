#include "IMECore/Cloud/CloudLexiconInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Foundation/FileDescriptor.h"
#include "IMECore/Text/Text.h"

namespace torvik::CloudLexiconInfo {
namespace {

constexpr size_t kHeaderProbeBytes = 64;

// Opened non-blocking so that a FIFO planted in the folder cannot hang the caller.
std::string readPrefix(const std::filesystem::path& path, size_t limit) {
  platform::FileDescriptor fd;
  do {
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  } while (!fd.valid() && errno == EINTR);
  if (!fd.valid()) return {};
  std::string out(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd.get(), out.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

}  // namespace

int64_t installedVersion(const std::filesystem::path& folder) {
  const std::string head = readPrefix(folder / "words.tsv", kHeaderProbeBytes);
  std::string_view line = head;
  if (const size_t lf = line.find('\n'); lf != std::string_view::npos) line = line.substr(0, lf);
  if (!text::isValidUtf8(line)) return 0;
  const auto fields = text::split(line, '\t', false);
  if (fields.size() < 3 || fields[0] != kMarker) return 0;
  return text::parseInt(fields[2]).value_or(0);
}

std::string versionText(int64_t version) {
  const std::string digits = std::to_string(version);
  if (text::characterCount(digits) != 12) return digits;
  return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2) + " " +
         digits.substr(8, 2) + ":" + digits.substr(10, 2);
}

}  // namespace torvik::CloudLexiconInfo
