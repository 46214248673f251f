#include "MacIME/MacServices/CompanionApp.h"

#include <unistd.h>

namespace torvik::CompanionApp {
namespace {

std::filesystem::path& configured() {
  static std::filesystem::path value;
  return value;
}

}  // namespace

const std::filesystem::path& path() { return configured(); }

void setPath(std::filesystem::path path) { configured() = std::move(path); }

bool isInstalled() {
  const auto& file = configured();
  std::error_code error;
  return !file.empty() && std::filesystem::is_regular_file(file, error) &&
         ::access(file.c_str(), X_OK) == 0;
}

}  // namespace torvik::CompanionApp
