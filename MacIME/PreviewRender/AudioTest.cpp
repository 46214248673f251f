#include "MacIME/PreviewRender/AudioTest.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "AVFAudio/AudioClip.h"
#include "MacIME/PreviewRender/PreviewRender.h"
#include "MacIME/Pronouncer/PronouncerChain.h"

namespace torvik::AudioTest {
namespace {

constexpr double kWaitSeconds = 25;
constexpr double kSlice = 0.05;

void printResolved(const std::string& word, const std::optional<std::filesystem::path>& file,
                   std::chrono::steady_clock::time_point started) {
  std::error_code error;
  const uintmax_t size = file ? std::filesystem::file_size(*file, error) : 0;
  const auto clip = file ? platform::AudioDecoder::decodeFile(*file) : std::nullopt;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
  const std::string name = file ? file->filename().string() : "nil";
  std::printf("[%s] headword=%s -> %s %juB dur=%.2fs in %lldms\n", word.c_str(),
              PronouncerChain::headword(word).value_or("-").c_str(), name.c_str(),
              error ? uintmax_t{0} : size, clip ? clip->duration() : 0.0,
              static_cast<long long>(elapsed));
  std::fflush(stdout);
}

}  // namespace

int run(std::span<const std::string> words) {
  const auto chain = PronouncerChain::start();
  PreviewRender::pump(1.5);
  std::printf("内置发音包词数： %lld\n", static_cast<long long>(chain->builtinWordCount()));
  std::fflush(stdout);
  for (const std::string& word : words) {
    if (const auto duration = chain->debugBuiltin(word)) {
      std::printf("[%s] 内置包命中，时长 %.2fs（不联网）\n", word.c_str(), *duration);
      std::fflush(stdout);
      continue;
    }
    const auto started = std::chrono::steady_clock::now();
    auto done = std::make_shared<bool>(false);
    chain->debugResolve(word, [word, started, done](std::optional<std::filesystem::path> file) {
      printResolved(word, file, started);
      *done = true;
    });
    for (double waited = 0; !*done && waited < kWaitSeconds; waited += kSlice) {
      PreviewRender::pump(kSlice);
    }
  }
  return 0;
}

}  // namespace torvik::AudioTest
