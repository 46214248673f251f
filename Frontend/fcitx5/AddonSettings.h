#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fcitx {
class RawConfig;
}

namespace torvik::fcitx5 {

// What the addon's own configuration file names: the input-method program it starts and the
// connection name the program serves under. The file is the addon's .conf (the one fcitx5 reads
// the addon from), section "TorvikIME":
//
//   [TorvikIME]
//   Program=/usr/local/bin/TorvikIME        absolute path; started without a shell
//   ConnectionName=Torvik_Mac_Connection    optional; this is the default
//   [TorvikIME/Arguments]                   optional; argv[1], argv[2], … in key order 0, 1, …
//   0=--some-option
struct AddonSettings {
  static constexpr const char* kDefaultConnectionName = "Torvik_Mac_Connection";

  std::vector<std::string> argv;  // argv[0] is the program's absolute path
  std::string connectionName = kDefaultConnectionName;

  // The program's well-known name on the session bus.
  [[nodiscard]] std::string busName() const {
    return "com.brovant.inputmethod." + connectionName;
  }

  // The settings in `config`, or why they cannot be used: no program, a program path that is
  // not absolute, or a connection name that cannot be part of a bus name (letters, digits and
  // '_' only, not starting with a digit, at most 200 bytes). Arguments are read from key 0 up
  // to the first missing number. Pure.
  [[nodiscard]] static std::expected<AddonSettings, std::string> fromConfig(
      const fcitx::RawConfig& config);

  friend bool operator==(const AddonSettings&, const AddonSettings&) = default;
};

// Whether the process whose executable link (/proc/<pid>/exe) reads `executable` runs
// `program`, both paths already made canonical. A program replaced on disk while it runs (an
// upgrade) still counts: the kernel then adds " (deleted)" to the link. Pure.
[[nodiscard]] bool runsProgram(std::string_view executable, std::string_view program);

// Where the companion app's self-update puts the program `program` names for this user: the
// same file name under "lib/torvik/current/bin" beside the data home ($XDG_DATA_HOME when
// absolute, else ~/.local/share). The program fcitx5 starts hands over to it when that release is
// newer, so it serves as the configured program. Empty without a home.
[[nodiscard]] std::filesystem::path updatedProgram(const std::filesystem::path& program,
                                                   const char* dataHome, const char* home);

}  // namespace torvik::fcitx5
