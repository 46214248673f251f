#include "MacIME/PreviewRender/ImageUITest.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <ranges>
#include <variant>

#include "Foundation/Clock.h"
#include "IMECore/L10n/L10n.h"
#include "MacIME/PreviewRender/PreviewRender.h"
#include "MacIME/QuickTranslate/QuickTranslateStart.h"
#include "MacIME/ScreenshotTranslate/ScreenshotTranslation.h"

namespace torvik::ImageUITest {
namespace {

constexpr double kTranslateWaitSeconds = 60;
constexpr double kWaitStep = 0.2;
constexpr double kShowSeconds = 4;

using PreviewRender::say;

const char* boolText(bool value) { return value ? "true" : "false"; }

size_t characters(const std::string& text) {
  return static_cast<size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

QPointF center(const PickWord& word) {
  return {word.rect.center().x(), kImageBarHeight + word.rect.center().y()};
}

void pick(const ImageTranslateModel& model, QPointF from, QPointF to, double offset,
          const std::function<void(std::vector<QRectF>)>& highlight, const Picked& picked) {
  const auto words = model.select(from - QPointF(0, offset), to - QPointF(0, offset));
  std::vector<QRectF> rects;
  rects.reserve(words.size());
  for (const auto& w : words) rects.push_back(w.rect);
  highlight(rects);
  if (words.empty() || !picked) return;
  QRectF all = rects.front();
  for (const auto& r : rects) all = all.united(r);
  picked(words, all);
}

std::optional<size_t> runStart(std::span<const PickWord> words, size_t k) {
  if (k == 0) return std::nullopt;
  for (size_t i = 0; i + k - 1 < words.size(); ++i) {
    const size_t j = i + k - 1;
    if (words[j].block == words[i].block && characters(words[i].text) >= 3) return i;
  }
  return std::nullopt;
}

std::vector<std::string> report(const std::string& label, const ImageWordModel::Content& content,
                                size_t highlighted, bool popupVisible) {
  std::string first = label;
  if (const auto* word = std::get_if<ImageWordModel::Word>(&content)) {
    first += " → 查词「" + word->word + "」：";
    first += word->entry    ? word->entry->phonetic + " " + word->entry->meaning
             : word->failed ? "失败"
                            : "还在查";
  } else {
    const auto& translation = std::get<ImageWordModel::Translation>(content);
    first += " → 翻译「" + translation.source + "」：";
    first += translation.result ? *translation.result : translation.failed ? "失败" : "还在翻";
  }
  return {first,
          "  高亮 " + std::to_string(highlighted) + " 个词，小卡显示：" + boolText(popupVisible)};
}

void snap(QWidget* widget, const std::filesystem::path& folder, const std::string& name) {
  if (widget == nullptr) return;
  PreviewRender::writePNG(widget->grab().toImage(), folder / name);
}

void space(QWidget& window) {
  QCoreApplication::postEvent(&window,
                              new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
  PreviewRender::pump(0.3);
}

int run(const std::string& image, const std::filesystem::path& folder) {
  // Only an explicit format guess would read a picture with a misleading name; Qt's own
  // detection is what the window's other roads use too.
  QImage picture(QString::fromStdString(image));
  if (picture.isNull()) {
    say("读不了图");
    return 1;
  }
  // The phrase translations of the word popup go through the selection's translation service.
  startQuickTranslateCard();
  auto shots = std::make_shared<ScreenshotTranslation>(ScreenshotTranslation::Environment{});
  shots->openImage(std::move(picture), std::nullopt);
  QWidget& panel = *shots->view();
  const ImageTranslateModel& model = shots->model();
  const auto cardWidget = [&]() -> QWidget* {
    auto* window = shots->imageWord().window();
    return window ? window->widget() : nullptr;
  };
  const auto cardVisible = [&] {
    const auto* window = shots->imageWord().window();
    return window != nullptr && window->visible();
  };

  const auto clock = platform::Clock::system();
  const double start = clock->now();
  const std::string done = L("空格切换原图，看原图时点英文查词");
  const std::string doneNoWords = L("空格切换原图");
  while (model.status != done && model.status != doneNoWords &&
         clock->now() - start < kTranslateWaitSeconds) {
    PreviewRender::pump(kWaitStep);
  }
  const auto elapsed = static_cast<int64_t>((clock->now() - start) * 1000);
  const QSize frame = panel.frameGeometry().size();
  say("翻译完：" + std::to_string(elapsed) + " ms，状态「" + model.status + "」，英文单词 " +
      std::to_string(model.words.size()) + " 个，窗口 " + std::to_string(frame.width()) + "x" +
      std::to_string(frame.height()) + "，是键盘焦点：" + boolText(panel.isActiveWindow()));
  snap(&panel, folder, "ui-1-translated.png");

  space(panel);
  say(std::string("按空格 → 看原图：") + boolText(model.pinnedOriginal));
  snap(&panel, folder, "ui-2-original.png");

  const auto pickAndShow = [&](QPointF from, QPointF to, const std::string& label) {
    pick(
        model, from, to, kImageBarHeight,
        [&](std::vector<QRectF> rects) { shots->setHighlight(std::move(rects)); },
        [&](const std::vector<PickWord>& words, QRectF rect) { shots->pickInImage(words, rect); });
    PreviewRender::pump(kShowSeconds);
    for (const auto& line : report(label, shots->imageWord().model().content(),
                                   model.highlight.size(), cardVisible())) {
      say(line);
    }
  };

  // Copies: the model's words may change under a pick's answers.
  const std::vector<PickWord> words = model.words;
  const auto clicked =
      std::ranges::find_if(words, [](const PickWord& w) { return characters(w.text) > 4; });
  if (clicked != words.end()) {
    pickAndShow(center(*clicked), center(*clicked), "点「" + clicked->text + "」");
    snap(&panel, folder, "ui-3-click.png");
    snap(cardWidget(), folder, "ui-3-card.png");
  }
  for (const auto& [n, base] : {std::pair<size_t, std::string>{3, "ui-4-phrase"},
                                std::pair<size_t, std::string>{8, "ui-5-sentence"}}) {
    const auto a = runStart(words, n);
    if (!a) continue;
    pickAndShow(center(words[*a]), center(words[*a + n - 1]),
                "拖选 " + std::to_string(n) + " 个词");
    snap(&panel, folder, base + ".png");
    snap(cardWidget(), folder, base + "-card.png");
  }

  say(std::string("第二次按空格前：看原图 ") + boolText(model.pinnedOriginal));
  space(panel);
  say(std::string("再按空格 → 看原图：") + boolText(model.pinnedOriginal) + "，小卡显示：" +
      boolText(cardVisible()));

  // The windows must go before the application object does.
  shots.reset();
  stopQuickTranslateCard();
  return 0;
}

}  // namespace torvik::ImageUITest
