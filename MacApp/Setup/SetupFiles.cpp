#include "MacApp/Setup/SetupFiles.h"

#include "IMECore/Text/Text.h"

namespace torvik::SetupFiles {
namespace {

bool isShellName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// The lines of `text`, split at every line feed (a CR before it stays with its line).
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    result.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return result;
}

// A line without its CR (files written on another system) and the blanks around it.
std::string_view cleanLine(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return text::trimSpacesAndTabs(line);
}

std::string_view unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::vector<Assignment> environmentFile(std::string_view text) {
  std::vector<Assignment> result;
  for (auto line : lines(text)) {
    line = cleanLine(line);
    if (line.empty() || line.starts_with('#')) continue;
    if (line.starts_with("export ")) line = text::trimSpacesAndTabs(line.substr(7));
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, equals);
    if (!isShellName(name)) continue;
    result.emplace_back(std::string(name),
                        std::string(unquoted(text::trimSpacesAndTabs(line.substr(equals + 1)))));
  }
  return result;
}

std::vector<Assignment> environBlock(std::string_view bytes) {
  std::vector<Assignment> result;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\0');
    const std::string_view entry = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    result.emplace_back(std::string(entry.substr(0, equals)),
                        std::string(entry.substr(equals + 1)));
  }
  return result;
}

std::optional<std::string> addonProgram(std::string_view conf) {
  bool inSection = false;
  for (auto line : lines(conf)) {
    line = cleanLine(line);
    if (line.starts_with('[')) {
      inSection = line == "[TorvikIME]";
      continue;
    }
    if (!inSection) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (text::trimSpacesAndTabs(line.substr(0, equals)) != "Program") continue;
    const auto value = text::trimSpacesAndTabs(line.substr(equals + 1));
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace torvik::SetupFiles
