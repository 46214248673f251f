#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The program a desktop entry (a ".desktop" file of the freedesktop.org menu) starts: the first
// word of the "Exec" key of its "[Desktop Entry]" group. Only the program is taken, never the
// rest of the command line: whoever starts it passes an argument vector of its own, so nothing
// in the file can add arguments or reach a shell.
//
// Pure; any thread.
namespace torvik::DesktopEntry {

// The program of the entry's text; none when the group or the key is missing, the key is empty
// or its first word is a field code ("%f" …), is not valid UTF-8, or holds a control character.
// A quoted first word ("…") is unquoted with its "\"", "\`", "\$" and "\\" escapes; an unclosed
// quote gives none. Keys of other groups and localised keys ("Exec[xx]") are not read.
[[nodiscard]] std::optional<std::string> execProgram(std::string_view text);

// The desktop entry `fileName` in the application folders of the XDG data folders, the user's
// first: $XDG_DATA_HOME (else ~/.local/share), then each of $XDG_DATA_DIRS (else
// /usr/local/share and /usr/share), each followed by "applications".
[[nodiscard]] std::vector<std::filesystem::path> applicationFolders();

// The program of the first of those entries that names one, as an absolute path of a regular
// executable file: a bare name is looked up in PATH. None when there is no such entry.
[[nodiscard]] std::optional<std::filesystem::path> findProgram(std::string_view fileName);

}  // namespace torvik::DesktopEntry
