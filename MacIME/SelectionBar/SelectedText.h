#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Foundation/Geometry.h"

namespace torvik {

// One selection the watcher found in another application, as the selection bar and the card
// flows act on it. Coordinates are y-up desktop points (Foundation/Geometry.h).
struct SelectedText {
  // The selected text trimmed of white space and line breaks; empty while `pending` (the text
  // has to be copied out of the application before a button can act on it).
  std::string text;
  bool pending = false;
  // The selection lies in an editable field: the card may offer to replace it.
  bool editable = false;
  // The holding application: its program name (the desktop's counterpart of a bundle
  // identifier) and process, where known.
  std::optional<std::string> bundle;
  std::optional<int32_t> pid;
  // Where the bar was placed against: the selection's bounds when known, else a point-sized
  // rectangle beside the pointer.
  platform::Rect anchor;
  friend bool operator==(const SelectedText&, const SelectedText&) = default;
};

}  // namespace torvik
