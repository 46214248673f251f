#pragma once

#include <memory>
#include <string_view>

namespace torvik {

// The characters the fonts installed on this desktop have glyphs for: the union of the character
// sets of every font fontconfig lists, which is what the panels' text can fall back to. Read once
// (tens of milliseconds); a look-up afterwards is a few tens of nanoseconds. When fontconfig lists
// no font at all, every character counts as covered, so that a broken font set-up hides nothing.
//
// Threads: any; the set never changes once read. (Fonts installed while the program runs count
// from its next start.)
class InstalledFonts {
 public:
  // The process's set, read on first use.
  [[nodiscard]] static const InstalledFonts& shared();

  [[nodiscard]] bool covers(char32_t scalar) const;
  // FontCoverage::canDraw over this set.
  [[nodiscard]] bool canDraw(std::string_view text) const;
  // The number of characters covered; 0 when fontconfig listed nothing.
  [[nodiscard]] size_t size() const;

  InstalledFonts();
  ~InstalledFonts();
  InstalledFonts(const InstalledFonts&) = delete;
  InstalledFonts& operator=(const InstalledFonts&) = delete;

 private:
  struct Charset;
  std::unique_ptr<Charset> charset_;
};

}  // namespace torvik
