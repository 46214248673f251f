#pragma once

// The main() of a benchmark that drives panels or controllers: Qt offscreen, and a settings suite
// of its own, so the user's own settings neither change the figures nor get a service's address.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>

namespace torvik::bench {

inline int runOffscreenBenchmarks(int argc, char** argv, const char* configFolderName) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const auto config = std::filesystem::temp_directory_path() / configFolderName;
  std::filesystem::remove_all(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace torvik::bench
