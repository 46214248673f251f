#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <system_error>

#include "IMECore/Cloud/CloudLexicon.h"

namespace torvik {
namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Writes `bytes` to a temporary file beside `path` (mode 0600), flushes it to disk and renames it
// over `path`, so a reader sees either the old or the new file whole.
bool writeAtomically(const std::filesystem::path& path, std::string_view bytes) {
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string CloudLexicon::wordsFileText(const Parsed& parsed) {
  std::string out;
  out += kMarker;
  out += '\t';
  out += std::to_string(kFormatVersion);
  out += '\t';
  out += std::to_string(parsed.version);
  out += '\n';
  for (const Word& word : parsed.words) {
    out += word.alt ? "R\t" : "W\t";
    out += word.w;
    out += '\t';
    out += word.p();
    out += '\t';
    out += std::to_string(word.weight);
    out += '\t';
    if (const auto it = parsed.glosses.find(word.w); it != parsed.glosses.end()) out += it->second;
    out += '\n';
  }
  for (const std::string& word : parsed.blocked) {
    out += "B\t";
    out += word;
    out += '\n';
  }
  return out;
}

std::string CloudLexicon::phrasesFileText(
    std::span<const std::pair<std::string, std::string>> phrases) {
  // std::map orders by unsigned bytes, which is the order the gloss table's binary search needs;
  // a later pair for the same phrase replaces the earlier one.
  std::map<std::string, std::string> unique;
  for (const auto& [phrase, gloss] : phrases) unique.insert_or_assign(phrase, gloss);
  std::string out;
  for (const auto& [phrase, gloss] : unique) {
    out += phrase;
    out += "\t\t";
    out += gloss;
    out += '\n';
  }
  return out;
}

std::optional<int64_t> CloudLexicon::install(std::string_view pack,
                                             const std::filesystem::path& to) {
  const auto parsed = parse(pack);
  if (!parsed) return std::nullopt;

  std::error_code ec;
  if (std::filesystem::create_directories(to, ec) && !ec) {
    std::filesystem::permissions(to, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  }

  const std::string phrasesText = phrasesFileText(parsed->phrases);
  const std::filesystem::path phrasesPath = to / "phrases.tsv";
  if (!phrasesText.empty()) {
    if (!writeAtomically(phrasesPath, phrasesText)) return std::nullopt;
  } else {
    std::filesystem::remove(phrasesPath, ec);
  }
  if (!writeAtomically(to / "words.tsv", wordsFileText(*parsed))) return std::nullopt;
  return parsed->version;
}

}  // namespace torvik
