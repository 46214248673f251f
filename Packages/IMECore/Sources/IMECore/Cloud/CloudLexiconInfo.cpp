#include "IMECore/Cloud/CloudLexiconInfo.h"

#include <utility>

#include "Foundation/RegularFile.h"
#include "IMECore/Text/Text.h"

namespace torvik::CloudLexiconInfo {
namespace {

constexpr size_t kHeaderProbeBytes = 64;

// The first `limit` bytes of the regular file at `path`; empty for anything else, which is never
// waited on (a FIFO planted in the folder cannot hang the caller).
std::string readPrefix(const std::filesystem::path& path, size_t limit) {
  auto bytes = platform::RegularFile::read(path, {.maxBytes = limit, .prefix = true});
  return bytes ? std::move(*bytes) : std::string();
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
