#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "IMECore/UpdateCheck/UpdateCheck.h"
#include "MacIME/Panels/DesktopGeometry.h"
#include "MacIME/Panels/PanelDrawing.h"
#include "MacIME/Panels/PanelDrawingView.h"
#include "MacIME/Panels/TextMeasurer.h"

namespace torvik {

// The toast that announces a newer release: the program's icon, the title ("Zefra 有新版本 …", or
// "Zefra 需要更新到 …" for a mandatory release), the first line of the notes, and the buttons
// "稍后" and "立即更新" at the bottom right; 300 points wide on a rounded window background with a
// faint border. Pure layout here; UpdateToastView paints it.
namespace UpdateToast {

inline constexpr double kWidth = 300;

// The first line of `notes` that is not empty once spaces and tabs are trimmed from both ends;
// "" when there is none. Lines end at any newline character (LF, VT, FF, CR, NEL, LS, PS).
[[nodiscard]] std::string summary(std::string_view notes);

// The drawing; the "稍后" button's region is RegionAction::close, "立即更新"'s RegionAction::tap.
[[nodiscard]] PanelDrawing draw(const UpdateCheck::Release& release, const TextMeasurer& measurer);

// The toast's frame (y-up desktop points) for a toast of `size` on the screen that holds
// `pointer`, else the first screen: 16 points from the right edge of its usable area and 12
// points under its top; on a 1440 × 900 area at the origin when there is no screen.
[[nodiscard]] Rect frame(Size size, Point pointer, std::span<const ScreenInfo> screens);

}  // namespace UpdateToast

// The toast's widget: paints UpdateToast::draw() and calls `update` or `later` on a click.
class UpdateToastView final : public PanelDrawingView {
 public:
  UpdateToastView(UpdateCheck::Release release, std::function<void()> update,
                  std::function<void()> later, QWidget* parent = nullptr);

 protected:
  [[nodiscard]] PanelDrawing makeDrawing(const std::optional<RegionKey>& hovered) const override;
  void activate(const HitRegion& region) override;

 private:
  UpdateCheck::Release release_;
  std::function<void()> update_;
  std::function<void()> later_;
};

}  // namespace torvik
