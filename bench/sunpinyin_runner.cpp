// torvik-sunpinyin-runner: a second reference engine for the development set. Types each line of
// standard input (joined pinyin letters) letter by letter into a fresh sunpinyin session (full
// pinyin, classic style, over sunpinyin-data's language model and dictionary) and prints, in
// torvik-typing's format,
//   pinyin<TAB>top sentence<TAB>µs for the whole line<TAB>µs per key, comma-separated
// The top sentence is what Space commits for the whole input. sunpinyin runs with its library
// defaults (no fuzzy syllables, no auto-correction); what a commit teaches it is forgotten before
// the next line, and its user files live in a temporary folder removed at exit.
//
// Usage: torvik-sunpinyin-runner [--data DIR] [--cpu-time]
// DIR holds lm_sc.t3g and pydict_sc.bin. Times are wall-clock µs; with --cpu-time the thread's CPU
// µs, as torvik-typing's option.
// Exit status: 0 after the whole input, 1 when the data cannot be loaded, 2 for a usage error.

#include <sunpinyin.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "IMECore/Text/Text.h"
#include "bench/AnswerLine.h"
#include "bench/Stopwatch.h"

namespace {

using torvik::bench::Stopwatch;

constexpr std::string_view kUsage =
    "usage: torvik-sunpinyin-runner [--data DIR] [--cpu-time] < lines\n";

// Keeps what the view commits and ignores its window updates.
class CommitCollector : public CIMIWinHandler {
 public:
  void commit(const TWCHAR* text) override {
    for (const TWCHAR* c = text; *c != 0; ++c) torvik::text::appendUtf8(committed_, *c);
  }
  void throwBackKey(unsigned, unsigned, unsigned) override {}
  void updatePreedit(const IPreeditString*) override {}
  void updateCandidates(const ICandidateList*) override {}
  void updateStatus(int, int) override {}

  [[nodiscard]] const std::string& committed() const { return committed_; }

 private:
  std::string committed_;
};

// One session of the factory's current profile, destroyed with this object.
class Session {
 public:
  explicit Session(CIMIView* view) : view_(view) { view_->attachWinHandler(&collector_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() { CSunpinyinSessionFactory::getFactory().destroySession(view_); }

  [[nodiscard]] CIMIView& view() { return *view_; }
  [[nodiscard]] const CommitCollector& collector() const { return collector_; }

 private:
  CIMIView* view_;
  CommitCollector collector_;
};

struct LineRun {
  std::string top;
  int64_t wholeLine = 0;
  std::vector<int64_t> perKey;
};

void press(CIMIView& view, unsigned key) { view.onKeyEvent(CKeyEvent(key, key, 0)); }

LineRun typeLine(CSunpinyinSessionFactory& factory, const Stopwatch& clock, std::string_view line) {
  LineRun run;
  {
    Session session(factory.createSession());
    for (const char letter : line) {
      const int64_t start = clock.now();
      press(session.view(), static_cast<unsigned char>(letter));
      run.perKey.push_back(Stopwatch::microseconds(start, clock.now()));
    }
    // Space takes the first candidate, which may cover only the start of the input; the rest
    // stays in the preedit for the next press.
    CIMIContext& context = *session.view().getIC();
    for (size_t spaces = 0; spaces <= line.size() + 1 && !context.isEmpty(); ++spaces) {
      press(session.view(), IM_VK_SPACE);
    }
    run.top = session.collector().committed();
    // The commit taught the shared history its words; the next line must not see them.
    context.getHistoryMemory()->clear();
  }
  {
    Session session(factory.createSession());
    IPySegmentor& segmentor = *session.view().getPySegmentor();
    CIMIContext& context = *session.view().getIC();
    // The context rebuilds its lattice from where the segmentor's last change starts. Entering the
    // first letter last makes that the start of the line, so the lattice is built and searched
    // once over the whole line, as for a paste.
    const int64_t start = clock.now();
    if (!line.empty()) {
      for (const char letter : line.substr(1)) segmentor.push(static_cast<unsigned char>(letter));
      segmentor.insertAt(0, static_cast<unsigned char>(line.front()));
      context.buildLattice(&segmentor);
      wstring best;
      context.getBestSentence(best, 0);
    }
    run.wholeLine = Stopwatch::microseconds(start, clock.now());
  }
  return run;
}

// A fresh folder for sunpinyin's user dictionary and history, so that nothing a user of this
// machine taught it takes part and nothing is left behind.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvik-sunpinyin-XXXXXX");
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string dataDir = TORVIK_SUNPINYIN_DATA;
  bool cpuTime = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--data" && i + 1 < argc) {
      dataDir = argv[++i];
    } else if (arg == "--cpu-time") {
      cpuTime = true;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }

  const ScratchFolder userData;
  if (userData.path().empty()) {
    std::cerr << "torvik-sunpinyin-runner: cannot make a temporary folder\n";
    return 1;
  }
  ASimplifiedChinesePolicy::instance().setDataDir(dataDir);
  ASimplifiedChinesePolicy::instance().setUserDataDir(userData.path());
  CSunpinyinSessionFactory& factory = CSunpinyinSessionFactory::getFactory();
  factory.setPinyinScheme(CSunpinyinSessionFactory::QUANPIN);
  factory.setInputStyle(CSunpinyinSessionFactory::CLASSIC_STYLE);
  if (CIMIView* probe = factory.createSession(); probe != nullptr) {
    factory.destroySession(probe);
  } else {
    std::cerr << "torvik-sunpinyin-runner: cannot load the model and dictionary in " << dataDir
              << "\n";
    return 1;
  }

  const Stopwatch clock(cpuTime);
  std::string raw;
  while (std::getline(std::cin, raw)) {
    const std::string_view line = torvik::bench::trimmedLine(raw);
    static_cast<void>(typeLine(factory, clock, line));
    const LineRun run = typeLine(factory, clock, line);
    torvik::bench::writeAnswerLine(line, run.top, run.wholeLine, run.perKey);
  }
  return 0;
}
