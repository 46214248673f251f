#pragma once

#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "MacIME/Panels/TextMeasurer.h"

namespace torvik::test {

// Exact widths for layout tests: an ASCII character is half an em wide, any other character one
// em; a line's ascent is 0.8 em and its descent 0.2 em; a symbol is one em by half an em. A
// width set with setWidth() wins for that text, size and weight.
class FakeTextMeasurer final : public TextMeasurer {
 public:
  void setWidth(std::string text, double size, FontWeight weight, double width) {
    overrides_[{std::move(text), size, weight}] = width;
  }
  void setWidth(std::string text, double size, double width) {
    setWidth(std::move(text), size, FontWeight::regular, width);
  }

  [[nodiscard]] double width(std::string_view text, double size, FontWeight weight) const override {
    if (const auto it = overrides_.find({std::string(text), size, weight});
        it != overrides_.end()) {
      return it->second;
    }
    double ems = 0;
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80) {
        ems += 0.5;
      } else if ((byte & 0xC0) != 0x80) {
        ems += 1;  // the lead byte of a multi-byte character
      }
    }
    return ems * size;
  }

  [[nodiscard]] LineMetrics lineMetrics(double size, FontWeight) const override {
    return {0.8 * size, 0.2 * size};
  }

  [[nodiscard]] Size symbolSize(std::string_view name, double size, FontWeight) const override {
    if (name.empty()) return {};
    return {size, size / 2};
  }

 private:
  std::map<std::tuple<std::string, double, FontWeight>, double> overrides_;
};

}  // namespace torvik::test
