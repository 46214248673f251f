#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "MacApp/PagePreview/PageWebView.h"

class QLabel;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

namespace torvik {


// The card in an answer that holds one HTML page. While the page streams in it shows the source
// growing as a code block under "正在生成网页…"; once complete it runs the page live in a
// PageWebView as tall as the page (160 to 520 px, 320 until measured) with a toolbar: preview or
// source, run again, enlarge into a window, open in the browser, copy the source.
//
// Threads: main thread.
class PagePreviewBlock final : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kInitialHeight = 320;
  static constexpr int kMinimumHeight = 160;
  static constexpr int kMaximumHeight = 520;

  // How the source shows as a code block: the answer view's own Markdown web view in the app.
  struct SourceView {
    std::function<QWidget*(QWidget* parent)> make{};
    // Shows Markdown text in a view that make() returned.
    std::function<void(QWidget* view, std::string_view markdown)> show{};
    std::function<bool(QWidget* view)> settled{};
  };
  // What the toolbar's enlarge and browser buttons do; default: PageWindows.
  struct Actions {
    std::function<void(const std::string& code)> enlarge{};
    std::function<void(const std::string& code)> openInBrowser{};
  };

  PagePreviewBlock(SourceView sourceView, Actions actions, QWidget* parent = nullptr);
  explicit PagePreviewBlock(SourceView sourceView, QWidget* parent = nullptr);

  // The page as far as it has arrived.
  void show(std::string_view code, bool complete);

  // The card's height for a measured page height, when it changes: clamped to 160…520, and left
  // as it is for a change of a point or less so that sub-pixel jitter causes no relayout.
  [[nodiscard]] static std::optional<int> nextHeight(int current, double measured);

  // The toolbar's actions.
  void setShowCode(bool showCode);
  void reload();
  void copy();
  void enlarge();
  void openInBrowser();

  [[nodiscard]] int pageHeight() const { return pageHeight_; }
  [[nodiscard]] bool showsCode() const { return showCode_; }
  [[nodiscard]] bool copied() const { return copied_; }
  [[nodiscard]] int reloadToken() const { return reloadToken_; }
  [[nodiscard]] PageWebView* pageView() const { return pageView_; }
  [[nodiscard]] QWidget* sourceView() const { return source_; }
  // Whether the live page has loaded, or the source view shows the latest source.
  [[nodiscard]] bool settled() const;
  [[nodiscard]] QToolButton* button(std::string_view name) const;

 signals:
  // The card's height changed (a new page height, or preview and source swapped).
  void heightChanged();

 private:
  void retranslate();
  void layOut();
  void applyHeight(double measured);
  [[nodiscard]] QWidget* sourceInner() const;

  SourceView sourceView_;
  Actions actions_;
  std::string code_;
  bool complete_ = false;
  int pageHeight_ = kInitialHeight;
  bool showCode_ = false;
  int reloadToken_ = 0;
  bool copied_ = false;

  QLabel* symbol_;
  QLabel* title_;
  QProgressBar* spinner_;
  QToolButton* previewTab_;
  QToolButton* codeTab_;
  QToolButton* reload_;
  QToolButton* enlarge_;
  QToolButton* browser_;
  QToolButton* copy_;
  QVBoxLayout* body_;
  QPointer<PageWebView> pageView_;
  QPointer<QWidget> source_;
};

}  // namespace torvik
