// The update archive's safe unpacking: whatever an archive holds, what lands on disk is only
// folders, regular files and symbolic links inside the target, and links never lead out of it.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "MacShared/Updater/Updater.h"
#include "fuzz/FuzzSupport.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "torvik-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  const fs::path archive = root / "package";
  const fs::path target = root / "unpacked";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::error_code error;
  fs::remove_all(target, error);
  static_cast<void>(torvik::Updater::extractSafely(archive, target));
  const fs::path canonicalTarget = fs::weakly_canonical(target, error);
  for (auto it = fs::recursive_directory_iterator(target, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const auto status = it->symlink_status(error);
    if (fs::is_symlink(status)) {
      const fs::path resolved = fs::weakly_canonical(it->path(), error);
      const auto relative = resolved.lexically_relative(canonicalTarget);
      if (!error && (relative.empty() || *relative.begin() == "..")) std::abort();
    } else if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
      std::abort();
    }
  }
  // Nothing beside the target and the archive.
  for (const auto& entry : fs::directory_iterator(root, error)) {
    if (entry.path() != archive && entry.path() != target) std::abort();
  }
  fs::remove_all(target, error);
  return 0;
}
