#include "MacIME/MacServices/DesktopEntry.h"

#include <stdlib.h>
#include <unistd.h>

#include "Foundation/RegularFile.h"
#include "IMECore/Text/Text.h"

namespace torvik::DesktopEntry {

namespace {

constexpr uint64_t kEntryLimit = 64 * 1024;

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

// The value of "Exec" in the "[Desktop Entry]" group, escapes of the string type left as they
// are (the Exec key's own quoting reads them).
std::optional<std::string_view> execValue(std::string_view text) {
  bool inEntry = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (trimmed(line.substr(0, equals)) == "Exec") return trimmed(line.substr(equals + 1));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> execProgram(std::string_view text) {
  const auto value = execValue(text);
  if (!value || value->empty()) return std::nullopt;
  std::string program;
  if (value->front() == '"') {
    bool closed = false;
    for (size_t i = 1; i < value->size(); ++i) {
      const char c = (*value)[i];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c == '\\' && i + 1 < value->size() && std::string_view("\"`$\\").find((*value)[i + 1]) !=
                                                    std::string_view::npos) {
        program += (*value)[++i];
        continue;
      }
      program += c;
    }
    if (!closed) return std::nullopt;
  } else {
    program = std::string(value->substr(0, value->find_first_of(" \t")));
  }
  if (program.empty() || program.front() == '%' || !text::isValidUtf8(program)) return std::nullopt;
  for (unsigned char c : program) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  }
  return program;
}

std::vector<std::filesystem::path> applicationFolders() {
  std::vector<std::filesystem::path> folders;
  const char* dataHome = ::getenv("XDG_DATA_HOME");
  const char* home = ::getenv("HOME");
  if (dataHome && *dataHome == '/') {
    folders.emplace_back(dataHome);
  } else if (home && *home == '/') {
    folders.push_back(std::filesystem::path(home) / ".local/share");
  }
  const char* dataDirs = ::getenv("XDG_DATA_DIRS");
  const std::string_view dirs =
      dataDirs && *dataDirs ? std::string_view(dataDirs) : "/usr/local/share:/usr/share";
  for (const auto dir : text::split(dirs, ':', false)) {
    if (dir.starts_with('/')) folders.emplace_back(dir);
  }
  for (auto& folder : folders) folder /= "applications";
  return folders;
}

namespace {

bool isExecutableFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> resolve(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    if (program.front() != '/') return std::nullopt;
    return isExecutableFile(program) ? std::optional<std::filesystem::path>(program) : std::nullopt;
  }
  const char* path = ::getenv("PATH");
  if (!path) return std::nullopt;
  for (const auto dir : text::split(path, ':', false)) {
    if (!dir.starts_with('/')) continue;
    const std::filesystem::path candidate = std::filesystem::path(dir) / program;
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> findProgram(std::string_view fileName) {
  for (const auto& folder : applicationFolders()) {
    const auto bytes = platform::RegularFile::read(folder / fileName, {.maxBytes = kEntryLimit});
    if (!bytes) continue;
    const auto program = execProgram(*bytes);
    if (!program) continue;
    if (auto found = resolve(*program)) return found;
  }
  return std::nullopt;
}

}  // namespace torvik::DesktopEntry
