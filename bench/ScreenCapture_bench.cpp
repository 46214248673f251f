// A chat window of 1280 × 800 from the X server to recognised lines: the window's pixels read
// (on an Xvfb of the benchmark's own, drawn into its root window), the conversation cut out, its
// lines recognised, the upload JPEG and the thumbnail made. Also the recognition alone, and the
// fast level.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MacIME/PreviewRender/MockChatWindows.h"
#include "MacIME/ScreenContext/ScreenContext.h"
#include "ScreenCaptureKit/WindowCapture.h"

extern char** environ;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

QImage chatWindow() {
  torvik::MockChatWindow window = torvik::MockChatWindow::makeDefault();
  window.style = "light";
  for (int i = 0; i < 4; ++i) {
    window.messages.push_back({i % 2 == 1, "周末一起去爬山吗？天气预报说会放晴"});
  }
  return window.render(nullptr, QSize(kWidth, kHeight)).convertToFormat(QImage::Format_RGB32);
}

// An X server of 1280 × 800 whose root window shows the chat window.
class Desktop {
 public:
  Desktop() {
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 10 && !connection_; ++attempt) {
      display_ = ":" + std::to_string(5400 + random() % 3000);
      std::vector<std::string> args = {"Xvfb",        display_,    "-screen", "0",
                                       "1280x800x24", "-nolisten", "tcp",     "-noreset"};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) return;
      for (int i = 0; i < 250 && !connection_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) break;
        xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
        if (xcb_connection_has_error(c)) {
          xcb_disconnect(c);
          continue;
        }
        connection_ = c;
      }
    }
    if (!connection_) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen->root;
    const QImage image = chatWindow();
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, root_, 0, nullptr);
    // In bands of 32 rows, each well below the largest request.
    for (int y = 0; y < kHeight; y += 32) {
      const int rows = std::min(32, kHeight - y);
      xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, gc, kWidth, rows, 0,
                    static_cast<int16_t>(y), 0, screen->root_depth,
                    static_cast<uint32_t>(kWidth * 4 * rows), image.constScanLine(y));
    }
    xcb_aux_sync();
  }
  ~Desktop() {
    if (connection_) xcb_disconnect(connection_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  [[nodiscard]] bool ready() const { return connection_ != nullptr; }
  [[nodiscard]] const std::string& display() const { return display_; }
  [[nodiscard]] uint32_t root() const { return root_; }

 private:
  void xcb_aux_sync() {
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  pid_t pid_ = -1;
  std::string display_;
  xcb_connection_t* connection_ = nullptr;
  uint32_t root_ = 0;
};

void BM_CaptureToLines(benchmark::State& state) {
  Desktop desktop;
  if (!desktop.ready()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  auto windows = torvik::platform::WindowCapture::openX11(desktop.display().c_str());
  const torvik::platform::ListedWindow window{
      .id = desktop.root(), .pid = 1, .frame = {{0, 0}, {kWidth, kHeight}}, .layer = 0};
  // The engine's one-time load is not part of a capture.
  static_cast<void>(torvik::ScreenContext::recognize(chatWindow()));
  size_t lines = 0;
  for (auto _ : state) {
    auto pixels = windows->grab(window);
    if (!pixels) {
      state.SkipWithError(pixels.error().c_str());
      return;
    }
    auto capture = torvik::ScreenContext::makeCapture(*pixels, true);
    if (!capture) {
      state.SkipWithError("recognition failed");
      return;
    }
    lines = capture->layout.size();
    benchmark::DoNotOptimize(capture);
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_CaptureToLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_RecognizeLines(benchmark::State& state) {
  const QImage image = chatWindow();
  const bool fast = state.range(0) != 0;
  static_cast<void>(torvik::ScreenContext::recognizeLines(image, fast));
  size_t lines = 0;
  for (auto _ : state) {
    auto recognised = torvik::ScreenContext::recognizeLines(image, fast);
    lines = recognised ? recognised->size() : 0;
    benchmark::DoNotOptimize(recognised);
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_RecognizeLines)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
