// Whole-image translation of a 1280 × 800 capture: the picture to recognised blocks (recognition,
// grouping, colours, numbering), and the picture to the first translated block painted in the
// window, with the model's relay on a loopback server that answers at once.
//
//   build/bench/torvik_bench_image_translate

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QPainter>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "AppKit/QtMainExecutor.h"
#include "Foundation/Dispatch.h"
#include "IMECore/AI/MacAI.h"
#include "MacIME/ImageTranslate/ImageTranslateJob.h"
#include "MacIME/ScreenshotTranslate/ScreenshotTranslation.h"

namespace {

using namespace torvik;

// A settings page of 1280 × 800: a title, paragraphs in two columns, buttons.
QImage capture() {
  QImage image(1280, 800, QImage::Format_RGB32);
  image.fill(QColor(250, 250, 250));
  QPainter p(&image);
  p.setPen(QColor(32, 33, 36));
  QFont font("Noto Sans CJK SC");
  font.setPixelSize(26);
  p.setFont(font);
  p.drawText(QPointF(480, 60), "Account settings");
  font.setPixelSize(16);
  p.setFont(font);
  const char* lines[] = {"Your password must contain at least", "eight characters and one number.",
                         "Two-step sign-in adds a code sent", "to your phone when you sign in."};
  for (int column = 0; column < 2; ++column) {
    for (int block = 0; block < 4; ++block) {
      for (int line = 0; line < 2; ++line) {
        p.drawText(QPointF(60 + column * 620, 140 + block * 150 + line * 22),
                   lines[(block % 2) * 2 + line]);
      }
    }
  }
  p.drawText(QPointF(60, 760), "Save changes");
  p.drawText(QPointF(260, 760), "Cancel");
  p.end();
  return image;
}

ImageTranslate::Job::Environment toChinese() {
  return {.target = [](std::string_view) { return LangCode(LangCode::zh); },
          .pair = [] { return LearningPair{}; }};
}

void BM_CaptureToBlocks(benchmark::State& state) {
  const QImage page = capture();
  int64_t blocks = 0;
  for (auto _ : state) {
    ImageTranslate::Job job(page, toChinese());
    benchmark::DoNotOptimize(job.prepare());
    blocks = static_cast<int64_t>(job.blocks().size());
  }
  state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_CaptureToBlocks)->Unit(benchmark::kMillisecond)->Iterations(5);

// The relay answering every request at once with numbered lines for the blocks.
class InstantRelay {
 public:
  InstantRelay() {
    server_.Post("/v1/ai/responses", [](const httplib::Request&, httplib::Response& response) {
      std::string body;
      for (int n = 1; n <= 20; ++n) {
        const std::string line = "[" + std::to_string(n) + "] 第" + std::to_string(n) + "段译文\n";
        body += "data: " +
                nlohmann::json{{"type", "response.output_text.delta"}, {"delta", line}}.dump() +
                "\n\n";
      }
      body += "data: {\"type\":\"response.completed\"}\n\n";
      response.set_content(body, "text/event-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~InstantRelay() {
    server_.stop();
    thread_.join();
  }
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

void BM_CaptureToFirstPaintedBlock(benchmark::State& state) {
  InstantRelay relay;
  MacAI::setShared(std::make_shared<MacAI>(MacAI::Environment{.serviceBaseURL = relay.url()}));
  auto shots = std::make_shared<ScreenshotTranslation>(
      ScreenshotTranslation::Environment{.job = toChinese()});
  const QImage page = capture();
  for (auto _ : state) {
    shots->openImage(page, std::nullopt);
    while (shots->model().translated.isNull() && !shots->model().failed) {
      QEventLoop loop;
      QTimer::singleShot(1, &loop, &QEventLoop::quit);
      loop.exec();
    }
    if (shots->model().failed) state.SkipWithError(shots->model().status.c_str());
    shots->closeImage("bench");
  }
  shots.reset();
  MacAI::setShared(nullptr);
}
BENCHMARK(BM_CaptureToFirstPaintedBlock)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const auto config = std::filesystem::temp_directory_path() / "torvik-bench-image-translate";
  std::filesystem::remove_all(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  QApplication app(argc, argv);
  auto executor = platform::QtMainExecutor::make();
  executor->installAsMainQueue();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
