#include "MacIME/MacServices/ForeignWordImport.h"

#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "Foundation/AtomicFile.h"
#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/UserLexicon/ImportedWord.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "MacIME/MacServices/AppEventSink.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik::ForeignWordImport {
namespace {

using platform::Private;
using platform::Public;

// Local time of `seconds` (since 1970) in the strftime `format`; the epoch when the time cannot
// be represented.
std::string localStamp(double seconds, const char* format) {
  time_t whole = 0;
  if (std::isfinite(seconds) && seconds > -9.0e15 && seconds < 9.0e15) {
    whole = static_cast<time_t>(std::floor(seconds));
  }
  tm local{};
  if (!platform::currentLocalTime(whole, local)) return "19700101";
  char buffer[32];
  const size_t length = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, length);
}

bool present(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() !=
         std::filesystem::file_type::not_found;
}

constexpr int kMaxFailedNames = 100;

// Keeps a claimed file that cannot be applied under a name of its own, so the app's data is not
// lost and the next call does not try it again.
void keepFailed(const std::filesystem::path& claimed, double now) {
  const std::string stamp = localStamp(now, "%Y%m%d-%H%M%S");
  for (int n = 1; n <= kMaxFailedNames; ++n) {
    std::string name = "import_words.failed-";
    name += stamp;
    if (n > 1) {
      name += '-';
      name += std::to_string(n);
    }
    name += ".json";
    const auto target = claimed.parent_path() / name;
    const auto moved = platform::AtomicFile::moveAside(claimed, target);
    if (moved) {
      macLog().error("kept the unreadable word import as {}", Private(target));
      return;
    }
    if (moved.error().code == ENOENT) return;
    if (moved.error().code != EEXIST) {
      macLog().error("cannot keep the unreadable word import: {}", Private(moved.error().message));
      return;
    }
  }
  macLog().error("cannot keep the unreadable word import: no free name");
}

// Applies the claimed file; false when it has to stay for a later call, because the lexicon file
// could not be written.
bool applyClaimed(const std::filesystem::path& claimed, PinyinEngine& engine, double now) {
  auto words = ImportedWord::readHandOffFile(claimed);
  if (!words) {
    if (words.error() != ImportedWord::ReadFailure::missing) keepFailed(claimed, now);
    return true;
  }
  auto& user = engine.user();
  user.backupOnce("import-" + localStamp(now, "%Y%m%d"));
  const auto counts = user.importWords(*words);
  // The claimed file is the only copy of the words until the lexicon file holds them: it goes
  // only after a write that succeeded. A failed write is tried again later; a lexicon that never
  // saves (its file cannot be read) keeps dirty() set. The counts cannot tell: words merged by an
  // earlier try of the same file count as nothing new.
  MacEngine::saveUserLexicon();
  user.save(false);
  if (user.dirty()) {
    macLog().error("cannot save the imported words; the word import is kept for the next try");
    // Not two counts: the app reports the import as failed.
    AppEventSink::shared()->post(kEventName, "");
    return false;
  }
  std::error_code error;
  std::filesystem::remove(claimed, error);
  macLog().info("导入别的输入法的词：收到 {} 新增 {} 加强 {} 合计 {}",
                Public(static_cast<int64_t>(words->size())), Public(counts.added),
                Public(counts.updated), Public(user.count()));
  AppEventSink::shared()->post(kEventName,
                               std::to_string(counts.added) + "|" + std::to_string(counts.updated));
  return true;
}

}  // namespace

void applyPending() {
  const auto folder = MacEngine::supportDir();
  if (folder.empty()) return;
  const auto handOff = folder / ImportedWord::kHandOffFileName;
  const auto claimed = folder / kClaimedFileName;
  const bool leftover = present(claimed);
  if (!leftover && !present(handOff)) return;

  auto* engine = MacEngine::shared();
  if (!engine) {
    macLog().info("word import waits for an engine");
    return;
  }
  const double now = MacEngine::clock()->now();
  // A claim that has to stay blocks the next one; the new hand-off waits under its own name.
  if (leftover && !applyClaimed(claimed, *engine, now)) return;

  const auto moved = platform::AtomicFile::moveAside(handOff, claimed);
  if (!moved) {
    if (moved.error().code != ENOENT) {
      macLog().error("cannot claim the word import: {}", Private(moved.error().message));
    }
    return;
  }
  applyClaimed(claimed, *engine, now);
}

}  // namespace torvik::ForeignWordImport
