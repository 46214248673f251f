#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::platform::DesktopEntries {

// One installed application as its desktop entry describes it.
struct Entry {
  std::string id;           // the desktop file id, e.g. "org.gnome.Calculator.desktop"
  std::string displayName;  // its name in the current locale
  std::string name;         // its untranslated Name
  std::string path;         // the desktop file
  friend bool operator==(const Entry&, const Entry&) = default;
};

// The applications the menus show (entries with NoDisplay, Hidden or an OnlyShowIn that leaves
// this desktop out are not listed), from the XDG data folders as GIO reads them, ordered by id.
// GIO reads the folders once per process and then follows their changes.
[[nodiscard]] std::vector<Entry> shown();

// Starts the entry `id` with `uris` (none: no arguments), GIO building the argument vector from
// its Exec line without any shell. False when there is no such entry or it could not start.
bool launch(std::string_view id, std::span<const std::string> uris);

// Opens `uri` with the desktop's default application for its scheme. False when there is none
// or it could not start.
bool openDefault(std::string_view uri);

// The scheme (lower-cased) and host of an absolute URI, by RFC 3986 as GLib reads it; null when
// `uri` is not one.
struct SchemeAndHost {
  std::string scheme;
  std::string host;
};
[[nodiscard]] std::optional<SchemeAndHost> parse(std::string_view uri);

}  // namespace torvik::platform::DesktopEntries
