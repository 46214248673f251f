#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace torvik {

// The folder for the copies of answer pages that the browser opens: private to the user (0700,
// made afresh with mkdtemp, so nobody can have prepared it or a link in its place) under
// $XDG_RUNTIME_DIR, or under the temporary folder when that is not set or not usable. The folder
// and its pages are removed when this object goes.
//
// Threads: one thread at a time.
class PageCopies {
 public:
  // `runtimeDir` and `tempDir` stand in for $XDG_RUNTIME_DIR and the temporary folder; empty
  // values are skipped.
  PageCopies(std::filesystem::path runtimeDir, std::filesystem::path tempDir);
  // From the environment.
  PageCopies();
  ~PageCopies();
  PageCopies(const PageCopies&) = delete;
  PageCopies& operator=(const PageCopies&) = delete;

  // The file name of a page: "page-" and a hash of its source, so the same page keeps its file
  // within one run.
  [[nodiscard]] static std::string fileName(std::string_view source);

  // Writes `source` into the folder (made on first use) under fileName(): a new file opened
  // exclusively with mode 0600 and then renamed over the name, so a reader never sees half a
  // page. The file's path, or the errno of the failure.
  [[nodiscard]] std::expected<std::filesystem::path, int> write(std::string_view source);

  // The folder, once made.
  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

 private:
  std::expected<void, int> makeFolder();

  std::filesystem::path runtimeDir_;
  std::filesystem::path tempDir_;
  std::filesystem::path folder_;
  unsigned counter_ = 0;
};

}  // namespace torvik
