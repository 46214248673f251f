#include "MacApp/Channel/Fcitx5Profile.h"

#include <cctype>

namespace torvik::Fcitx5Profile {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Removes the decimal digits at the front of `text`; false when there are none.
bool number(std::string_view& text) {
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  if (digits == 0) return false;
  text.remove_prefix(digits);
  return true;
}

bool isItemSection(std::string_view section) {
  constexpr std::string_view kGroups = "Groups/";
  constexpr std::string_view kItems = "/Items/";
  if (!section.starts_with(kGroups)) return false;
  section.remove_prefix(kGroups.size());
  if (!number(section) || !section.starts_with(kItems)) return false;
  section.remove_prefix(kItems.size());
  return number(section) && section.empty();
}

}  // namespace

bool listsInputMethod(std::string_view profile, std::string_view name) {
  bool inItem = false;
  while (!profile.empty()) {
    const size_t end = profile.find('\n');
    const std::string_view line =
        trimmed(profile.substr(0, end == std::string_view::npos ? profile.size() : end));
    profile.remove_prefix(end == std::string_view::npos ? profile.size() : end + 1);
    if (line.starts_with('[')) {
      inItem = line.size() >= 2 && line.back() == ']' &&
               isItemSection(line.substr(1, line.size() - 2));
      continue;
    }
    const size_t equals = line.find('=');
    if (!inItem || equals == std::string_view::npos || trimmed(line.substr(0, equals)) != "Name") {
      continue;
    }
    std::string_view value = trimmed(line.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value == name) return true;
  }
  return false;
}

}  // namespace torvik::Fcitx5Profile
