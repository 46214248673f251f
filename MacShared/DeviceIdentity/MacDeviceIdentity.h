#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Foundation/SettingsStore.h"

// The identifier by which this machine is known to the cloud service, the same in both programs:
// a hash of the machine's own identifier (systemd's machine ID), else the random identifier the
// statistics stored in the shared settings. The machine ID itself is never stored or sent: as its
// documentation asks, only a hash of it under this product's own key leaves this module, so the
// identifier cannot be linked to the one other programs derive from the same machine ID.
//
// Threads: any. hardwareID() is computed once per process (the first caller computes it, others
// wait); deviceID() and legacyDeviceID() keep no state and read the settings on every call.
namespace torvik::MacDeviceIdentity {

// Put in front of the machine ID before hashing, so that the identifier belongs to this product
// alone. Both programs use this one value; changing it changes every device's identifier.
inline constexpr std::string_view kHashPrefix = "torvik-device";
static_assert(kHashPrefix.size() == 13);

// The files that may hold the machine ID, in the order they are tried.
inline constexpr std::array<std::string_view, 2> kMachineIDFiles = {"/etc/machine-id",
                                                                    "/var/lib/dbus/machine-id"};

// The identifier of the first of `files` that holds a machine ID (32 hexadecimal digits and an
// optional line feed, not all zero; a first-boot "uninitialized" does not count): the first 16
// bytes of SHA-256 over kHashPrefix followed by the ID exactly as read, as 32 lower-case
// hexadecimal digits. "" when no file holds one.
[[nodiscard]] std::string hashedHardwareID(std::span<const std::filesystem::path> files);

// hashedHardwareID() of kMachineIDFiles, computed on first use and kept for the process.
[[nodiscard]] const std::string& hardwareID();

// The settings the stored fallback is read from. Null until the program assigns its shared
// settings at start, before anything asks for an identifier; a null store holds nothing.
[[nodiscard]] std::shared_ptr<platform::SettingsStore> defaults();
void setDefaults(std::shared_ptr<platform::SettingsStore> store);

// The identifier to send: `hardwareID` when not empty, else the stored "analyticsDeviceID",
// else "".
[[nodiscard]] std::string deviceID(std::string_view hardwareID,
                                   const platform::SettingsStore* defaults);
[[nodiscard]] std::string deviceID();

// The stored "analyticsDeviceID" when it is present, not empty and differs from deviceID();
// else none. The statistics send it as the device's previous identifier.
[[nodiscard]] std::optional<std::string> legacyDeviceID(std::string_view hardwareID,
                                                        const platform::SettingsStore* defaults);
[[nodiscard]] std::optional<std::string> legacyDeviceID();

}  // namespace torvik::MacDeviceIdentity
