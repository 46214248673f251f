#pragma once

#include <QImage>
#include <QPalette>
#include <QString>
#include <span>
#include <string_view>
#include <vector>

#include "MacApp/FeatureDemos/DemoLoop.h"

class QPainter;

// The six looping feature demos of the home page. Each is a scripted scene drawn from the fake
// pieces as a pure function of the demo time t (seconds within its cycle): the same t always
// gives the same picture. Interface texts in them are looked up each time a frame is drawn; the
// fake contents (field texts, candidates, card lines, chat bubbles) are shown as written.
//
// Each type draws one frame with paint(); scene() wraps a demo for a DemoLoop.
namespace torvik {

// One press of Command commits the English gloss of the highlighted candidate.
struct CommandEnglishDemo {
  static constexpr double kCycle = 6;
  void paint(QPainter& painter, const QPalette& palette, double width, double t) const;
};

// English words among the candidates while typing pinyin; product names keep their capitals.
struct EnglishSuggestDemo {
  static constexpr double kCycle = 6;
  void paint(QPainter& painter, const QPalette& palette, double width, double t) const;
};

// A paragraph is selected, the bar floats up, "总结" is pressed and the summary card fades in.
struct SelectionDemo {
  static constexpr double kCycle = 7;
  QString text;
  void paint(QPainter& painter, const QPalette& palette, double width, double t) const;
};

// A region is framed, the screen flashes, the screenshot bar and the translation card fade in.
struct ScreenshotDemo {
  static constexpr double kCycle = 7;
  void paint(QPainter& painter, const QPalette& palette, double width, double t) const;
};

// In a chat with an empty input box the reply button shows, then the reply panel thinks and
// offers `replies` (at least three; missing ones show empty) in turn, each filled into the box.
struct ReplyDemo {
  static constexpr double kCycle = 8;
  std::vector<QString> replies;
  void paint(QPainter& painter, const QPalette& palette, double width, double t) const;
};

// Five initials type a whole sentence; after the commit its translation slides in.
struct TypingDemo {
  static constexpr double kCycle = 7;
  void paint(QPainter& painter, const QPalette& palette, double width, double t) const;
};

template <typename Demo>
[[nodiscard]] DemoScene scene(Demo demo) {
  return {Demo::kCycle,
          [demo = std::move(demo)](QPainter& painter, const QPalette& palette, double width,
                                   double t) { demo.paint(painter, palette, width, t); }};
}

namespace FeatureDemos {

// The paragraph of the selection demo and the suggestions of the reply demo on the home page.
inline constexpr std::string_view kSelectionText =
    "Thanks for the proposal. The team likes the direction, but we need the pricing broken down "
    "by module and delivery by mid-November.";
[[nodiscard]] std::vector<QString> sampleReplies();

// The home page's demos in card order, with the key of their snapshot files ("cmd", "suggest",
// "select", "shot", "reply", "typing").
struct Entry {
  std::string_view key;
  DemoScene scene;
};
[[nodiscard]] std::vector<Entry> homeDemos();

// The moments the snapshot mode draws of each demo, in seconds.
inline constexpr double kSnapshotTimes[] = {0.9, 1.6, 2.7, 3.6, 5.6};
// Width of one demo in a snapshot strip, in points.
inline constexpr int kSnapshotWidth = 300;

// A strip of `scene` at each of `times`, side by side 8 apart, each under its time ("0.9s") in
// a small caption, with a margin of 8 around, over the window background of `palette`.
[[nodiscard]] QImage snapshotStrip(const DemoScene& scene, std::span<const double> times,
                                   const QPalette& palette);

}  // namespace FeatureDemos
}  // namespace torvik
