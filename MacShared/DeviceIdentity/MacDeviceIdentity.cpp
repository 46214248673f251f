#include "MacShared/DeviceIdentity/MacDeviceIdentity.h"

#include <openssl/evp.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "Foundation/RegularFile.h"

namespace torvik::MacDeviceIdentity {
namespace {

constexpr std::string_view kStoredIDKey = "analyticsDeviceID";

// The machine ID in `path`, or none when the file is missing or holds anything else.
std::optional<std::string> machineID(const std::filesystem::path& path) {
  const auto bytes = platform::RegularFile::read(path, {.maxBytes = 34, .prefix = true});
  if (!bytes) return std::nullopt;
  std::string_view text = *bytes;
  if (text.ends_with('\n')) text.remove_suffix(1);
  const auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  if (text.size() != 32 || !std::ranges::all_of(text, hex) ||
      std::ranges::all_of(text, [](char c) { return c == '0'; })) {
    return std::nullopt;
  }
  return std::string(text);
}

std::string hashed(std::string_view id) {
  const std::string message = std::string(kHashPrefix) + std::string(id);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(message.data(), message.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
      length < 16) {
    return "";
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0f]);
  }
  return text;
}

std::mutex& defaultsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<platform::SettingsStore>& defaultsSlot() {
  static auto* slot = new std::shared_ptr<platform::SettingsStore>();
  return *slot;
}

std::optional<std::string> stored(const platform::SettingsStore* defaults) {
  return defaults ? defaults->string(kStoredIDKey) : std::nullopt;
}

}  // namespace

std::string hashedHardwareID(std::span<const std::filesystem::path> files) {
  for (const auto& file : files) {
    if (auto id = machineID(file)) return hashed(*id);
  }
  return "";
}

const std::string& hardwareID() {
  static const std::string id = [] {
    const std::vector<std::filesystem::path> files(kMachineIDFiles.begin(), kMachineIDFiles.end());
    return hashedHardwareID(files);
  }();
  return id;
}

std::shared_ptr<platform::SettingsStore> defaults() {
  std::lock_guard lock(defaultsMutex());
  return defaultsSlot();
}

void setDefaults(std::shared_ptr<platform::SettingsStore> store) {
  std::lock_guard lock(defaultsMutex());
  defaultsSlot() = std::move(store);
}

std::string deviceID(std::string_view hardwareID, const platform::SettingsStore* defaults) {
  if (!hardwareID.empty()) return std::string(hardwareID);
  return stored(defaults).value_or("");
}

std::string deviceID() { return deviceID(hardwareID(), defaults().get()); }

std::optional<std::string> legacyDeviceID(std::string_view hardwareID,
                                          const platform::SettingsStore* defaults) {
  auto old = stored(defaults);
  if (!old || old->empty() || *old == deviceID(hardwareID, defaults)) return std::nullopt;
  return old;
}

std::optional<std::string> legacyDeviceID() {
  return legacyDeviceID(hardwareID(), defaults().get());
}

}  // namespace torvik::MacDeviceIdentity
