#include "MacIME/ScreenshotTranslate/ScreenshotTranslation.h"

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QClipboard>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "AppKit/FileManager.h"
#include "AppKit/Screens.h"
#include "Foundation/Logger.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "MacIME/ImageTranslate/ImageSelfTest.h"
#include "MacIME/InTextTranslation/ChatApps.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/QuickTranslate/CardSeam.h"
#include "MacIME/ScreenContext/ScreenContext.h"
#include "MacIME/SelectionBar/QuickTranslate.h"

namespace torvik {
namespace {

platform::Logger& shotLog() {
  static platform::Logger log("shot");
  return log;
}

void count(std::string_view name) { Analytics::shared()->count(name, 1); }

// The screen a window for `reference` goes on: the first that `reference` meets, else the
// primary one; its visible frame (Qt's logical coordinates, as `reference`) and its scale.
// Without screens, a 1440 × 900 desktop at scale 2.
struct WindowScreen {
  QRect visibleFrame;
  double scale;
};
WindowScreen screenFor(const QRect& reference, const std::vector<platform::ScreenInfo>& screens) {
  const auto chosen = [](const platform::ScreenInfo& screen) {
    return WindowScreen{platform::toQt(screen.visibleFrame).toAlignedRect(),
                        screen.scale > 0 ? screen.scale : 1};
  };
  for (const platform::ScreenInfo& screen : screens) {
    if (platform::toQt(screen.frame).toAlignedRect().intersects(reference)) return chosen(screen);
  }
  if (!screens.empty()) return chosen(screens.front());
  return {{0, 0, 1440, 900}, 2};
}

// Writes `bytes` to a new file `stem` + ".png" in `folder`, or `stem`-2.png, -3 … when the name is
// taken: an existing file is never replaced. The path written, or the error's description.
std::expected<std::filesystem::path, std::string> writeNew(const std::filesystem::path& folder,
                                                           const std::string& stem,
                                                           const QByteArray& bytes) {
  for (int n = 1; n <= 1000; ++n) {
    const std::string name = n == 1 ? stem + ".png" : stem + "-" + std::to_string(n) + ".png";
    const std::filesystem::path path = folder / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
      const ssize_t w =
          ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        const std::string error = std::strerror(errno);
        ::close(fd);
        ::unlink(path.c_str());
        return std::unexpected(error);
      }
      written += w;
    }
    if (::close(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return path;
  }
  return std::unexpected(std::string(std::strerror(EEXIST)));
}

}  // namespace

// The cells one translation's callbacks share: a render is running, how many translations the
// last started render held, and whether the final render has started (partial results that
// finish after it are dropped).
struct ScreenshotTranslation::Drawing {
  bool drawing = false;
  size_t drawn = 0;
  bool finalStarted = false;
};

ScreenshotTranslation::ScreenshotTranslation(Environment environment)
    : environment_(std::move(environment)),
      renderQueue_(platform::DispatchQueue::makeSerial("torvik.shot.render",
                                                       platform::QualityOfService::userInitiated)),
      imageWord_(std::make_unique<WordPopup>(environment_.word)) {}

ScreenshotTranslation::~ScreenshotTranslation() = default;

namespace {

std::shared_ptr<ScreenshotTranslation>& startedInstance() {
  static std::shared_ptr<ScreenshotTranslation> instance;
  return instance;
}

}  // namespace

void ScreenshotTranslation::stop() {
  ScreenshotFeatures::setShared(nullptr);
  // The bar's panel is a widget too: it must not outlive the application object either.
  ScreenshotBarFlows::setShared(nullptr);
  startedInstance().reset();
}

void ScreenshotTranslation::start() {
  auto& instance = startedInstance();
  if (instance) return;
  instance = std::make_shared<ScreenshotTranslation>(Environment{});
  std::weak_ptr<ScreenshotTranslation> weak = instance;
  auto bar = std::make_shared<ScreenshotBar>(ScreenshotBar::Environment{
      .openImage = [weak](QImage image, std::optional<QRect> region, const platform::Rect& bar) {
        if (auto self = weak.lock()) {
          self->openImage(std::move(image), region, platform::toQt(bar).toAlignedRect());
        }
      }});
  bar->wire();
  ScreenshotBarFlows::setShared(bar);
  instance->setBar(std::move(bar));
  ScreenshotFeatures::setShared(instance);
  instance->registerHotKey();
  instance->updateBall();
  instance->updateScreenshotWatch();
}

double ScreenshotTranslation::now() const {
  return (environment_.clock ? environment_.clock : platform::Clock::system())->now();
}

platform::SettingsStore& ScreenshotTranslation::settings() const {
  return environment_.settings ? *environment_.settings : *MacSettings::shared().store();
}

void ScreenshotTranslation::updateBall() {
  const bool on = settings().boolean("screenshotBall") && settings().boolean("screenshotTranslate");
  if (!on) {
    if (ball_) ball_->hide();
    return;
  }
  if (!ball_) {
    std::weak_ptr<ScreenshotTranslation> weak = weak_from_this();
    auto store = environment_.settings ? environment_.settings : MacSettings::shared().store();
    ball_ = std::make_unique<ScreenshotBall>(std::move(store), [weak] {
      if (auto self = weak.lock()) self->screenshotTranslate(true);
    });
  }
  ball_->show();
}

void ScreenshotTranslation::registerHotKey() {
  if (hotKey_) return;
  std::weak_ptr<ScreenshotTranslation> weak = weak_from_this();
  hotKey_ = platform::GlobalHotKey::make(kHotKeySym, kHotKeyModifiers, [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->settings().boolean("screenshotTranslate")) self->screenshotTranslate(false);
  });
  if (hotKey_) return;
  platform::mainQueue().asyncAfter(kHotKeyRetrySeconds, [weak] {
    if (auto self = weak.lock()) self->registerHotKey();
  });
}

void ScreenshotTranslation::screenshotTranslate(bool wholeImage) {
  ShotSignals::ownCaptureAt() = ShotSignals::kDistantFuture;
  // Our own windows are not part of what is picked: each one that was on screen is hidden, and
  // the screen is grabbed only once it has gone.
  bool hidOwnWindow = TranslateCardFlows::shared().cardVisible();
  TranslateCardFlows::shared().closeCard();
  if (auto selection = QuickTranslate::shared()) {
    hidOwnWindow |= selection->barVisible();
    selection->hideBar();
  }
  if (bar_) {
    hidOwnWindow |= bar_->barVisible();
    bar_->hideBar();
  }
  count("shot.own");
  const bool windowShown = view_ && view_->isVisible();
  if (windowShown) closeImage("截图");
  const bool ballShown = ball_ && ball_->visible();
  if (ballShown) ball_->hide();
  hidOwnWindow |= windowShown || ballShown;
  std::weak_ptr<ScreenshotTranslation> weak = weak_from_this();
  // A pick left open for a minute stops silencing the watch; its end stamps the time again.
  platform::mainQueue().asyncAfter(kOwnCaptureReleaseSeconds, [weak] {
    auto self = weak.lock();
    if (self && ShotSignals::ownCaptureAt() == ShotSignals::kDistantFuture) {
      ShotSignals::ownCaptureAt() = self->now();
    }
  });
  auto done = [weak, ballShown, wholeImage](std::optional<RegionPicker::Picked> picked) {
    auto self = weak.lock();
    if (!self) return;
    ShotSignals::ownCaptureAt() = self->now();
    if (ballShown && self->ball_) self->ball_->show();
    if (!picked || picked->image.isNull()) return;
    if (!wholeImage) {
      self->regionToCard(std::move(picked->image));
      return;
    }
    count("shot.image");
    shotLog().info("整图翻译: 悬浮球取图 {}x{}", platform::Public(picked->image.width()),
                   platform::Public(picked->image.height()));
    self->openImage(std::move(picked->image), picked->region);
  };
  auto pick = [weak](std::function<void(std::optional<RegionPicker::Picked>)> done) {
    auto self = weak.lock();
    if (!self) return;
    if (self->environment_.pick) {
      self->environment_.pick(std::move(done));
    } else {
      RegionPicker::pick(std::move(done));
    }
  };
  if (!hidOwnWindow) {
    pick(std::move(done));
    return;
  }
  // A grab in the same turn still holds the hidden window's pixels wherever another program's
  // window lies under it and has not yet redrawn.
  QTimer::singleShot(kUnmapSettleMs,
                     [pick, done = std::move(done)]() mutable { pick(std::move(done)); });
}

void ScreenshotTranslation::regionToCard(QImage image) {
  const platform::Rect anchor = platform::fromQt(QRectF(QCursor::pos(), QSizeF(1, 1)));
  TranslateCardFlows::shared().showCardMessage(L("截图翻译"), anchor, false, L("正在识别文字…"));
  platform::DispatchQueue& queue =
      environment_.recognition ? *environment_.recognition : ScreenContext::recognitionQueue();
  auto recognize = environment_.recognizeText;
  const int64_t generation = ++regionRequest_;
  std::weak_ptr<ScreenshotTranslation> weak = weak_from_this();
  queue.async(
      [weak, anchor, generation, recognize = std::move(recognize), image = std::move(image)] {
        std::optional<std::string> text = recognize ? recognize(image) : recognizeText(image);
        platform::mainQueue().async([weak, anchor, generation, text = std::move(text)]() mutable {
          auto self = weak.lock();
          if (!self || generation != self->regionRequest_) return;
          if (!text || text::trimWhitespaceAndNewlines(*text).empty()) {
            TranslateCardFlows::shared().showCardMessage(L("截图翻译"), anchor, true,
                                                         L("截图里没识别出文字"));
            return;
          }
          TranslateCardFlows::shared().showCard({.source = std::move(*text),
                                                 .title = L("截图翻译"),
                                                 .anchor = anchor,
                                                 .mode = TranslateCardMode::translate,
                                                 .replaceable = false});
        });
      });
}

ImageTranslateView& ScreenshotTranslation::ensureView() {
  if (!view_) {
    std::weak_ptr<ScreenshotTranslation> weak = weak_from_this();
    const auto call = [weak](void (ScreenshotTranslation::*action)()) {
      return [weak, action] {
        if (auto self = weak.lock()) (self.get()->*action)();
      };
    };
    view_ = std::make_unique<ImageTranslateView>(
        ImageTranslateView::Actions{.toggle = call(&ScreenshotTranslation::toggleOriginal),
                                    .copy = call(&ScreenshotTranslation::copyImage),
                                    .save = call(&ScreenshotTranslation::saveImage),
                                    .close =
                                        [weak] {
                                          if (auto self = weak.lock()) self->closeImage("关闭按钮");
                                        },
                                    .escape = call(&ScreenshotTranslation::escapeKey),
                                    .moveStart = call(&ScreenshotTranslation::clearPick),
                                    .pick =
                                        [weak](const auto& words, QRectF rect) {
                                          if (auto self = weak.lock())
                                            self->pickInImage(words, rect);
                                        }});
  }
  return *view_;
}

void ScreenshotTranslation::changed() {
  if (view_) view_->refresh();
}

void ScreenshotTranslation::showImage(QImage image, std::optional<QRect> region,
                                      std::optional<QRect> anchor) {
  const QRect reference = region.value_or(anchor.value_or(QRect(QCursor::pos(), QSize(1, 1))));
  const WindowScreen screen =
      screenFor(reference, environment_.screens ? environment_.screens() : platform::screens());
  // The picture's pixels are taken for that screen's device pixels: a capture file another tool
  // saved carries no pixel ratio of its own.
  const auto placement =
      placeImageWindow(QSizeF(image.width() / screen.scale, image.height() / screen.scale), region,
                       screen.visibleFrame);
  clearPick();
  model_ = ImageTranslateModel{.original = std::move(image), .size = placement.size};
  ensureView().present(model_, placement);
}

void ScreenshotTranslation::openImage(QImage image, std::optional<QRect> region,
                                      std::optional<QRect> anchor) {
  const int64_t rid = ++imageRequest_;
  showImage(image, region, anchor);
  model_.status = L("正在识别文字…");
  changed();
  // The settings are read here, on the main thread; the job only applies what was read.
  ImageTranslate::Job::Environment jobEnvironment = environment_.job;
  if (!jobEnvironment.target || !jobEnvironment.pair) {
    jobEnvironment = ImageTranslate::settingsEnvironment();
  }
  auto job = std::make_shared<ImageTranslate::Job>(std::move(image), jobEnvironment);
  platform::DispatchQueue& queue =
      environment_.recognition ? *environment_.recognition : ScreenContext::recognitionQueue();
  std::weak_ptr<ScreenshotTranslation> weak = weak_from_this();
  queue.async([weak, job, rid] {
    const int64_t n = job->prepare();
    shotLog().info("整图翻译: 认出 {} 段，要翻 {} 段，目标 {}",
                   platform::Public(job->blocks().size()), platform::Public(n),
                   platform::Public(std::string(job->target().rawValue())));
    platform::mainQueue().async([weak, job, rid, n] {
      auto self = weak.lock();
      if (!self || rid != self->imageRequest_) return;
      // Words can be looked up even when there is nothing to translate.
      self->setImageWords(*job);
      if (n < 1) {
        self->model_.failed = true;
        self->model_.status =
            L(job->blocks().empty() ? "截图里没识别出文字" : "没有需要翻译的文字");
        self->changed();
        return;
      }
      self->model_.status = L("正在翻译…");
      self->changed();
      self->translateImage(job, rid);
    });
  });
}

void ScreenshotTranslation::translateImage(std::shared_ptr<ImageTranslate::Job> job, int64_t rid) {
  auto drawing = std::make_shared<Drawing>();
  std::weak_ptr<ScreenshotTranslation> weak = weak_from_this();
  MacAI::ChatRequest request{.system = ImageTranslate::prompt(job->target()),
                             .user = job->request(),
                             .kind = "imgtranslate"};
  request.onPartial = [weak, job, rid, drawing](const std::string& text) {
    auto self = weak.lock();
    if (!self || rid != self->imageRequest_ || drawing->finalStarted) return;
    auto translations = job->translations(text, false);
    if (drawing->drawing || drawing->drawn >= translations.size()) return;
    drawing->drawing = true;
    drawing->drawn = translations.size();
    self->renderImage(job, rid, std::move(translations), false, drawing);
  };
  AICompletion completion = [weak, job, rid, drawing](AIResult result) {
    auto self = weak.lock();
    if (!self || rid != self->imageRequest_) return;
    if (!result) {
      shotLog().info("整图翻译: 请求失败 {}", platform::Public(result.error().description()));
      self->model_.failed = true;
      self->model_.status = L("翻译失败：%@", result.error().message());
      self->changed();
      return;
    }
    auto translations = job->translations(*result, true);
    const size_t characters = text::characterCount(*result);
    shotLog().info("整图翻译: 模型回 {} 字，解析出 {}/{} 段", platform::Public(characters),
                   platform::Public(translations.size()), platform::Public(job->order().size()));
    if (translations.empty()) {
      shotLog().info("整图翻译: 模型输出没有可用的编号译文（{} 字）", platform::Public(characters));
      self->model_.failed = true;
      self->model_.status = L("翻译失败：没收到译文，请再试一次");
      self->changed();
      return;
    }
    drawing->drawing = true;
    drawing->finalStarted = true;
    drawing->drawn = translations.size();
    self->renderImage(job, rid, std::move(translations), true, drawing);
  };
  if (environment_.chat) {
    environment_.chat(std::move(request), std::move(completion));
  } else {
    MacAI::shared().chat(std::move(request), std::move(completion));
  }
}

void ScreenshotTranslation::renderImage(std::shared_ptr<ImageTranslate::Job> job, int64_t rid,
                                        std::map<int64_t, std::string> translations, bool final,
                                        std::shared_ptr<Drawing> drawing) {
  std::weak_ptr<ScreenshotTranslation> weak = weak_from_this();
  renderQueue_->async([weak, job, rid, translations = std::move(translations), final, drawing] {
    QImage painted =
        ImageTranslate::render(job->image(), job->blocks(), job->styles(), translations);
    platform::mainQueue().async([weak, rid, final, drawing, painted = std::move(painted)] {
      drawing->drawing = false;
      auto self = weak.lock();
      if (!self || rid != self->imageRequest_) return;
      if (!final && drawing->finalStarted) return;
      if (!painted.isNull()) {
        self->model_.translated = painted;
        if (final) {
          self->model_.status =
              L(self->model_.words.empty() ? "空格切换原图" : "空格切换原图，看原图时点英文查词");
        }
      } else if (final) {
        shotLog().info("整图翻译: 画译文失败");
        self->model_.failed = true;
        self->model_.status = L("译文画不上去，请再试一次");
      }
      self->changed();
    });
  });
}

void ScreenshotTranslation::setImageWords(const ImageTranslate::Job& job) {
  const QImage& image = job.image();
  if (image.width() < 1 || image.height() < 1) return;
  // The job's pixels (y up from the bottom, perhaps scaled down) to the shown picture's points.
  const double sx = static_cast<double>(model_.size.width()) / image.width();
  const double sy = static_cast<double>(model_.size.height()) / image.height();
  model_.words.clear();
  int64_t order = 0;
  for (const auto& [word, block] : job.words()) {
    const platform::Rect& r = word.rect;
    model_.words.push_back({.text = word.text,
                            .rect = QRectF(r.minX() * sx, (image.height() - r.maxY()) * sy,
                                           r.width() * sx, r.height() * sy),
                            .block = static_cast<int64_t>(block),
                            .order = order++});
  }
  model_.sentences.clear();
  for (size_t b = 0; b < job.blocks().size(); ++b) {
    model_.sentences[static_cast<int64_t>(b)] = job.blocks()[b].text;
  }
}

void ScreenshotTranslation::clearPick() {
  imageWord_->hide();
  if (model_.highlight.empty()) return;
  model_.highlight.clear();
  changed();
}

void ScreenshotTranslation::pickInImage(const std::vector<ImageTranslateModel::PickWord>& words,
                                        QRectF rect) {
  if (words.empty() || !view_) return;
  const QPointF area = QPointF(view_->geometry().topLeft()) + QPointF(0, kImageBarHeight);
  const platform::Rect anchor = platform::fromQt(rect.translated(area));
  const auto sentence = model_.sentences.find(words.front().block);
  std::vector<std::string> texts;
  texts.reserve(words.size());
  for (const auto& w : words) texts.push_back(w.text);
  imageWord_->pick(texts, sentence == model_.sentences.end() ? std::string() : sentence->second,
                   anchor, "shot.image");
}

void ScreenshotTranslation::setHighlight(std::vector<QRectF> rects) {
  model_.highlight = std::move(rects);
  changed();
}

void ScreenshotTranslation::toggleOriginal() {
  if (model_.translated.isNull()) return;
  model_.pinnedOriginal = !model_.pinnedOriginal;
  clearPick();
  changed();
}

bool ScreenshotTranslation::escapeSwallowed() const {
  const auto clock = environment_.clock ? environment_.clock : platform::Clock::system();
  return environment_.swallowEscUntil && clock->now() <= environment_.swallowEscUntil();
}

bool ScreenshotTranslation::shotOverlayShown() const {
  return environment_.shotOverlayShown && environment_.shotOverlayShown();
}

void ScreenshotTranslation::escapeKey() {
  if (escapeSwallowed()) return;
  if (shotOverlayShown()) {
    if (environment_.dismissShotTool) environment_.dismissShotTool(false);
    return;
  }
  closeImage("Esc");
}

void ScreenshotTranslation::useToolWatch(std::function<double()> swallowEscUntil,
                                         std::function<bool()> overlayShown,
                                         std::function<void(bool retry)> dismissShotTool) {
  if (!environment_.swallowEscUntil) environment_.swallowEscUntil = std::move(swallowEscUntil);
  if (!environment_.shotOverlayShown) environment_.shotOverlayShown = std::move(overlayShown);
  if (!environment_.dismissShotTool) environment_.dismissShotTool = std::move(dismissShotTool);
}

void ScreenshotTranslation::desktopEscape() {
  if (!view_ || !view_->isVisible() || escapeSwallowed() || shotOverlayShown()) return;
  closeImage("Esc");
}

void ScreenshotTranslation::closeImage(std::string_view reason) {
  if (model_.translated.isNull() && !model_.failed && view_ && view_->isVisible()) {
    shotLog().info("整图翻译: 没翻完就关了窗口（{}）", platform::Public(std::string(reason)));
  }
  ++imageRequest_;
  clearPick();
  if (view_) view_->hide();
}

void ScreenshotTranslation::copyImage() {
  if (model_.translated.isNull()) return;
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setImage(model_.translated);
  ChatSharedState::shared().noteOwnClipboardWrite();
  count("shot.image_copy");
  model_.copied = true;
  changed();
  std::weak_ptr<ScreenshotTranslation> weak = weak_from_this();
  platform::mainQueue().asyncAfter(1.2, [weak] {
    if (auto self = weak.lock()) {
      self->model_.copied = false;
      self->changed();
    }
  });
}

void ScreenshotTranslation::saveImage() {
  if (model_.translated.isNull()) return;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !model_.translated.save(&buffer, "PNG")) return;
  std::filesystem::path folder = environment_.saveFolder;
  if (folder.empty()) {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    folder = !downloads.isEmpty() && std::filesystem::is_directory(downloads.toStdString())
                 ? std::filesystem::path(downloads.toStdString())
                 : std::filesystem::temp_directory_path();
  }
  // The translated title may hold a slash in no language we ship; the name is ours either way.
  std::string stem =
      L("整图翻译") + "-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss").toStdString();
  std::ranges::replace(stem, '/', '-');
  const auto written = writeNew(folder, stem, bytes);
  if (!written) {
    model_.failed = true;
    model_.status = L("保存失败：%@", written.error());
    changed();
    return;
  }
  lastSaved_ = *written;
  count("shot.image_save");
  model_.saved = true;
  changed();
  if (environment_.reveal) {
    environment_.reveal(*written);
  } else {
    platform::FileManager::showItem(*written, nullptr);
  }
}

}  // namespace torvik
