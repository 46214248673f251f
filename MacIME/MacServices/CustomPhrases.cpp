#include "MacIME/MacServices/CustomPhrases.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "Foundation/AtomicFile.h"
#include "Foundation/RegularFile.h"
#include "IMECore/Text/Text.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {
namespace {

std::unique_ptr<CustomPhrases>& sharedInstance() {
  static std::unique_ptr<CustomPhrases> instance;
  return instance;
}

void deliverToHost(CustomPhrases::Table table) { MacEngine::setCustomPhrases(std::move(table)); }

// The whole regular file at `path`, or none (logged, but for a missing file) when it cannot be
// read, is not a regular file or is larger than `limit`. Never waits on a FIFO or device.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::uintmax_t limit) {
  auto bytes = platform::RegularFile::read(
      path, {.maxBytes = limit, .log = &macLog(), .what = "the custom phrases"});
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '='; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

CustomPhrases::CustomPhrases(std::filesystem::path url, Deliver deliver)
    : url_(std::move(url)), deliver_(deliver ? std::move(deliver) : Deliver(deliverToHost)) {
  if (url_.empty()) return;
  std::error_code error;
  const auto status = std::filesystem::symlink_status(url_, error);
  if (status.type() != std::filesystem::file_type::not_found) return;
  // Written beside the file and then moved in without replacing, so a file the companion app
  // saves in the meantime is never overwritten by the template.
  std::string stagedName = ".";
  stagedName += url_.filename().string();
  stagedName += ".template-";
  stagedName += std::to_string(::getpid());
  auto staged = url_;
  staged.replace_filename(stagedName);
  if (platform::AtomicFile::writeAtomically(staged, kTemplate) &&
      platform::AtomicFile::moveAside(staged, url_)) {
    return;
  }
  std::filesystem::remove(staged, error);
}

CustomPhrases& CustomPhrases::shared() {
  auto& instance = sharedInstance();
  if (!instance) {
    const auto folder = MacEngine::supportDir();
    instance = std::make_unique<CustomPhrases>(folder.empty() ? std::filesystem::path()
                                                              : folder / kFileName);
  }
  return *instance;
}

void CustomPhrases::resetShared() { sharedInstance().reset(); }

void CustomPhrases::reloadIfChanged() {
  if (url_.empty()) return;
  std::error_code error;
  const auto modified = std::filesystem::last_write_time(url_, error);
  if (error) return;
  if (loadedAt_ == modified) return;
  // Noted before reading, so a file that cannot be read is not retried until it changes again.
  loadedAt_ = modified;
  auto text = readSmallFile(url_, kMaxFileBytes);
  if (!text || !text::isValidUtf8(*text)) text.emplace();
  deliver_(parse(*text));
}

CustomPhrases::Table CustomPhrases::parse(std::string_view text) {
  Table table;
  for (auto line : text::split(text, '\n', false)) {
    // Lines saved with CR LF endings end at the LF too; the CR is not part of the line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto entry = parseLine(line))
      table[std::move(entry->first)].push_back(std::move(entry->second));
  }
  return table;
}

std::optional<std::pair<std::string, std::string>> CustomPhrases::parseLine(std::string_view line) {
  line = text::trimWhitespace(line);
  if (line.empty() || line.front() == '#') return std::nullopt;
  size_t start = 0;
  while (start < line.size() && isSeparator(line[start])) ++start;
  size_t end = start;
  while (end < line.size() && !isSeparator(line[end])) ++end;
  if (end == line.size()) return std::nullopt;  // a code alone, without a separator after it
  const auto code = line.substr(start, end - start);
  for (const char c : code) {
    if (!isAsciiLetter(c)) return std::nullopt;
  }
  const auto phrase = text::trimWhitespace(line.substr(end + 1));
  if (phrase.empty()) return std::nullopt;
  return std::pair{text::asciiLowercased(code), std::string(phrase)};
}

}  // namespace torvik
