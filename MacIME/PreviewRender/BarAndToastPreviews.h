#pragma once

#include <QWidget>
#include <filesystem>
#include <memory>
#include <vector>

#include "MacIME/Panels/CandidateBarView.h"
#include "MacIME/Panels/CandidateModel.h"

// The developer modes that render the candidate bar and the update toast with fixed sample data
// into PNG files (each view on 10 points of padding), over the program's own models and views:
// "--candidate-preview FOLDER" (29 files: gloss positions, English sizes, translate language,
// page fitting, the expanded grid, anchoring) and "--update-toast-preview FOLDER" (the ordinary
// and the mandatory toast). The folder must exist; a file that cannot be written is skipped.
//
// Threads: main thread, with a QApplication.
namespace torvik::BarAndToastPreviews {

// Both end with status 0; the candidate preview prints the fitting height of each anchor image.
[[nodiscard]] int runCandidatePreview(const std::filesystem::path& folder);
[[nodiscard]] int runUpdateToastPreview(const std::filesystem::path& folder);

// `view` on `padding` points of padding, rendered to `path` (PreviewRender::render); the view
// is borrowed and given back without a parent.
void renderPadded(QWidget* view, const std::filesystem::path& path, int padding = 10);

// A candidate model with the bar view that draws it at the English gloss language.
class Bar {
 public:
  Bar();
  [[nodiscard]] CandidateModel& model() { return model_; }
  [[nodiscard]] const CandidateBarView& view() const { return *view_; }
  [[nodiscard]] const std::shared_ptr<const CandidateBarView>& sharedView() const { return view_; }
  // The bar on 10 points of padding.
  void render(const std::filesystem::path& path);
  [[nodiscard]] double fittingHeight();
  // The first fitCount() cells of `cells` at the width.
  [[nodiscard]] std::vector<CandidateItem> fitted(std::vector<CandidateItem> cells, double width,
                                                  const CandidateLayoutOptions& options) const;

 private:
  CandidateModel model_;
  std::shared_ptr<const CandidateBarView> view_;
};

}  // namespace torvik::BarAndToastPreviews
