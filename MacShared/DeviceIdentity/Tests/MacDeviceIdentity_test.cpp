#include "MacShared/DeviceIdentity/MacDeviceIdentity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;

// Golden values: the identifier must not change between releases, or every device would be
// counted as a new one.
constexpr const char* kLowerID = "0123456789abcdef0123456789abcdef";
constexpr const char* kLowerHash = "5b85cf555ba64d60f84717bfd3da8ce2";
constexpr const char* kUpperHash = "b4ea39bb78e6e147c1ac64c5dc9a26ed";
constexpr const char* kOtherHash = "8b1fcc661927ab337fa3b2a8658b5d25";

TEST(MacDeviceIdentity, HashesTheFirstValidMachineIDWithTheProductPrefix) {
  struct Case {
    const char* name;
    std::optional<std::string> first;  // none: no such file
    std::optional<std::string> second;
    std::string expected;
  };
  const Case cases[] = {
      {"systemd's file", std::string(kLowerID) + "\n", "fedcba9876543210fedcba9876543210\n",
       kLowerHash},
      {"without a line feed", kLowerID, std::nullopt, kLowerHash},
      {"upper case as it stands", "0123456789ABCDEF0123456789ABCDEF\n", std::nullopt, kUpperHash},
      {"only the D-Bus file", std::nullopt, "fedcba9876543210fedcba9876543210\n", kOtherHash},
      {"first boot", "uninitialized\n", "fedcba9876543210fedcba9876543210\n", kOtherHash},
      {"empty, then too long", "", std::string(kLowerID) + "0\n", ""},
      {"not hexadecimal", "0123456789abcdef0123456789abcdeg\n", std::nullopt, ""},
      {"all zero", "00000000000000000000000000000000\n", std::nullopt, ""},
      {"none", std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    const std::vector<fs::path> files = {folder / "machine-id", folder / "dbus-machine-id"};
    if (c.first) folder.write("machine-id", *c.first);
    if (c.second) folder.write("dbus-machine-id", *c.second);
    EXPECT_EQ(MacDeviceIdentity::hashedHardwareID(files), c.expected);
  }
}

TEST(MacDeviceIdentity, FallsBackToTheStoredIdentifier) {
  struct Case {
    const char* name;
    std::string hardware;
    std::optional<std::string> stored;
    std::string device;
    std::optional<std::string> legacy;
  };
  const Case cases[] = {
      {"nothing at all", "", std::nullopt, "", std::nullopt},
      {"stored only", "", "aaaa-stored", "aaaa-stored", std::nullopt},
      {"hardware and a different stored one", kLowerHash, "aaaa-stored", kLowerHash, "aaaa-stored"},
      {"hardware equal to the stored one", kLowerHash, kLowerHash, kLowerHash, std::nullopt},
      {"stored empty", "", "", "", std::nullopt},
      {"hardware and stored empty", kLowerHash, "", kLowerHash, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    platform::SettingsStore defaults(folder.path(), "suite");
    if (c.stored) {
      ASSERT_TRUE(defaults.setString("analyticsDeviceID", *c.stored));
    }
    EXPECT_EQ(MacDeviceIdentity::deviceID(c.hardware, &defaults), c.device);
    EXPECT_EQ(MacDeviceIdentity::legacyDeviceID(c.hardware, &defaults), c.legacy);
  }
  EXPECT_EQ(MacDeviceIdentity::deviceID("", nullptr), "");
}

TEST(MacDeviceIdentity, TheProcessIdentifierIsStableAndNeverTheMachineIDItself) {
  const std::string& id = MacDeviceIdentity::hardwareID();
  EXPECT_EQ(&id, &MacDeviceIdentity::hardwareID());
  ASSERT_TRUE(id.empty() || id.size() == 32u) << id;
  for (const auto file : MacDeviceIdentity::kMachineIDFiles) {
    std::ifstream in{std::string(file)};
    std::string machine;
    if (in >> machine) {
      EXPECT_NE(id, machine);
    }
  }
}

}  // namespace
}  // namespace torvik
