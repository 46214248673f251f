#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvik::SetupFiles {

// One NAME=value assignment of an environment file.
using Assignment = std::pair<std::string, std::string>;

// The assignments of a systemd environment.d file (~/.config/environment.d/*.conf) or of
// /etc/environment, in file order: one "NAME=value" per line; blank lines and lines beginning
// with "#" are skipped, as are lines whose name is not a shell name ([A-Za-z_][A-Za-z0-9_]*);
// an "export " in front of the name is dropped; a value wholly inside one pair of double or
// single quotes loses the quotes. "${…}" references are kept as written (the caller only compares
// values). Any bytes are accepted. Pure.
[[nodiscard]] std::vector<Assignment> environmentFile(std::string_view text);

// The assignments of a process's environment block (/proc/PID/environ): NUL-separated
// "NAME=value" entries; an entry without "=" or with an empty name is skipped. Pure.
[[nodiscard]] std::vector<Assignment> environBlock(std::string_view bytes);

// The program an fcitx5 addon file of the input method names: the value of "Program=" in its
// "[TorvikIME]" section (blanks around key and value ignored); none when the section or the
// entry is missing or the value is empty. Any bytes are accepted. Pure.
[[nodiscard]] std::optional<std::string> addonProgram(std::string_view conf);

}  // namespace torvik::SetupFiles
