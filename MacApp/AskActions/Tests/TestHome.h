#pragma once

#include <filesystem>

namespace torvik::testing_home {

// The test program's own home, desktop entries, settings tool and session bus, set up once
// before any test (GIO reads its folders once per process).
[[nodiscard]] std::filesystem::path root();
// Where the recording programs write their arguments: one file per program, NUL-separated.
[[nodiscard]] std::filesystem::path records();

}  // namespace torvik::testing_home
