#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Foundation/Clock.h"
#include "Foundation/Logger.h"

namespace torvik {

// Times one translation of the sentence being typed: every stage it passes is written to the
// input method's log with the milliseconds since the trace was made. Nothing reads the marks
// back. Immutable once made, so any thread may mark it.
class SentenceTranslationTrace {
 public:
  // A trace with a fresh id, started now on `clock`'s monotonic timeline (the system clock when
  // null), writing to `log` (the input method's area "ime" unless told otherwise).
  explicit SentenceTranslationTrace(std::shared_ptr<const platform::Clock> clock = nullptr,
                                    platform::Logger log = platform::Logger("ime"));

  // 8 upper-case hexadecimal digits, random, so interleaved traces can be told apart.
  [[nodiscard]] const std::string& id() const { return id_; }
  // Seconds on the clock's monotonic timeline when the trace was made.
  [[nodiscard]] double started() const { return started_; }

  // Logs "整句翻译耗时 id=<id> 阶段=<stage> 累计=<ms>ms", the milliseconds since the start with
  // the fraction dropped.
  void mark(std::string_view stage) const;

 private:
  std::shared_ptr<const platform::Clock> clock_;
  platform::Logger log_;
  std::string id_;
  double started_;
};

}  // namespace torvik
