#include "Frontend/fcitx5/AddonSettings.h"

#include <fcitx-config/rawconfig.h>

namespace torvik::fcitx5 {
namespace {

bool isBusNameElement(const std::string& name) {
  if (name.empty() || name.size() > 200) return false;
  if (name[0] >= '0' && name[0] <= '9') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::expected<AddonSettings, std::string> AddonSettings::fromConfig(
    const fcitx::RawConfig& config) {
  AddonSettings settings;
  const std::string* program = config.valueByPath("TorvikIME/Program");
  if (!program || program->empty()) return std::unexpected("no TorvikIME/Program");
  if ((*program)[0] != '/') {
    return std::unexpected("TorvikIME/Program is not an absolute path: " + *program);
  }
  settings.argv.push_back(*program);
  for (int i = 0;; ++i) {
    const std::string* argument = config.valueByPath("TorvikIME/Arguments/" + std::to_string(i));
    if (!argument) break;
    settings.argv.push_back(*argument);
  }
  if (const std::string* name = config.valueByPath("TorvikIME/ConnectionName")) {
    if (!isBusNameElement(*name)) {
      return std::unexpected("TorvikIME/ConnectionName cannot be part of a bus name: " + *name);
    }
    settings.connectionName = *name;
  }
  return settings;
}

bool runsProgram(std::string_view executable, std::string_view program) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (executable.ends_with(kDeleted)) executable.remove_suffix(kDeleted.size());
  return !program.empty() && executable == program;
}

std::filesystem::path updatedProgram(const std::filesystem::path& program, const char* dataHome,
                                     const char* home) {
  std::filesystem::path root;
  if (dataHome && dataHome[0] == '/') {
    root = std::filesystem::path(dataHome).parent_path();
  } else if (home && home[0] == '/') {
    root = std::filesystem::path(home) / ".local";
  }
  if (root.empty() || !program.has_filename()) return {};
  return root / "lib" / "torvik" / "current" / "bin" / program.filename();
}

}  // namespace torvik::fcitx5
