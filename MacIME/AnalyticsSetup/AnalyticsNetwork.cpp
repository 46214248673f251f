#include "MacIME/AnalyticsSetup/AnalyticsNetwork.h"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

#include "Foundation/RegularFile.h"
#include "IMECore/Text/Text.h"

namespace torvik::AnalyticsNetwork {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kRouteUp = 0x1;

std::optional<std::string> readSmall(const fs::path& path) {
  auto bytes = platform::RegularFile::read(path, {.maxBytes = 1 << 20});
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<uint64_t> number(std::string_view text, int base) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool isSafeInterfaceName(std::string_view name) {
  if (name.empty() || name.size() > 15 || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '/' || static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> defaultRouteInterface(std::string_view routeTable) {
  std::optional<std::string> best;
  uint64_t bestMetric = UINT64_MAX;
  bool header = true;
  for (const auto line : text::splitLinesAtLF(routeTable, false)) {
    if (std::exchange(header, false)) continue;
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
      const size_t start = line.find_first_not_of(" \t", at);
      if (start == std::string_view::npos) break;
      const size_t end = line.find_first_of(" \t", start);
      fields.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
      at = end == std::string_view::npos ? line.size() : end;
    }
    // Iface Destination Gateway Flags RefCnt Use Metric ...
    if (fields.size() < 7 || fields[1] != "00000000") continue;
    const auto flags = number(fields[3], 16);
    const auto metric = number(fields[6], 10);
    if (!flags || !metric || !(*flags & kRouteUp) || !isSafeInterfaceName(fields[0])) continue;
    if (*metric < bestMetric) {
      bestMetric = *metric;
      best = std::string(fields[0]);
    }
  }
  return best;
}

std::string interfaceKind(const fs::path& classNet, std::string_view interface) {
  if (!isSafeInterfaceName(interface)) return "other";
  const fs::path folder = classNet / interface;
  std::error_code error;
  if (const auto uevent = readSmall(folder / "uevent")) {
    for (const auto line : text::splitLinesAtLF(*uevent, false)) {
      if (text::trimWhitespace(line) == "DEVTYPE=wwan") return "cellular";
    }
  }
  if (fs::exists(folder / "wireless", error) || fs::exists(folder / "phy80211", error)) {
    return "wifi";
  }
  if (const auto type = readSmall(folder / "type")) {
    if (text::trimWhitespaceAndNewlines(*type) == "1") return "ethernet";
  }
  return "other";
}

std::string connectionType(const fs::path& routeFile, const fs::path& classNet) {
  const auto table = readSmall(routeFile);
  if (!table) return "unknown";
  const auto interface = defaultRouteInterface(*table);
  if (!interface) return "unknown";
  return interfaceKind(classNet, *interface);
}

std::string hardwareModel(const fs::path& productName) {
  const auto bytes = readSmall(productName);
  if (!bytes || !text::isValidUtf8(*bytes)) return "Linux";
  const std::string_view model = text::trimWhitespaceAndNewlines(*bytes);
  return model.empty() ? "Linux" : std::string(model);
}

}  // namespace torvik::AnalyticsNetwork
