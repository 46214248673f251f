#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "MacIME/Panels/TextMeasurer.h"

namespace torvik {

// The panels' font families, in the order Qt looks for a character's glyph: Latin text in Noto
// Sans, where installed, and the rest in Noto Sans CJK SC, as the Mac's system font draws Latin
// text in its own face and Chinese in the Chinese one. The Chinese font alone drew the
// apostrophe of an English "it’s" a full em wide.
inline constexpr const char* kPanelLatinFontFamily = "Noto Sans";
inline constexpr const char* kPanelFontFamily = "Noto Sans CJK SC";

// The monospaced font of the panels (the context preview's recognised text).
inline constexpr const char* kPanelMonospacedFamily = "Noto Sans Mono CJK SC";

// The panels' font at a size in points for a paint device of `dpi` logical dots per inch, such
// that one point is one device-independent pixel whatever the device reports.
[[nodiscard]] QFont panelFont(double size, FontWeight weight, double dpi);
// The same for the monospaced font, regular weight.
[[nodiscard]] QFont panelMonospacedFont(double size, double dpi);

// Measures with Qt's font metrics in the panels' font (QFontMetricsF at 96 dpi, one point per
// device-independent pixel) and the symbol table. Main thread; keeps the metrics of each size.
class QtTextMeasurer final : public TextMeasurer {
 public:
  [[nodiscard]] double width(std::string_view text, double size, FontWeight weight) const override;
  [[nodiscard]] LineMetrics lineMetrics(double size, FontWeight weight) const override;
  [[nodiscard]] Size symbolSize(std::string_view name, double size,
                                FontWeight weight) const override;
  // Cut and wrapped with Qt's text layout (QFontMetricsF::elidedText, QTextLayout breaking at
  // word boundaries, else anywhere) in the same font as width().
  [[nodiscard]] std::string elided(std::string_view text, double size, FontWeight weight,
                                   double width, Elide mode) const override;
  [[nodiscard]] std::vector<std::string> wrapped(std::string_view text, double size,
                                                 FontWeight weight, double width, int maxLines,
                                                 Elide cut) const override;

  // The process's measurer, made on first use. Main thread.
  [[nodiscard]] static std::shared_ptr<const QtTextMeasurer> shared();

 private:
  const QFontMetricsF& metrics(double size, FontWeight weight) const;
  mutable std::map<std::pair<int64_t, FontWeight>, QFontMetricsF> metrics_;
};

}  // namespace torvik
