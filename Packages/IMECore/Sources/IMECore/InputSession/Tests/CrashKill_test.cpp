// Kills a process that learns and saves (CrashKillWorker.cpp) with SIGKILL at random moments, many
// times over one lexicon folder, and checks after every kill what a power cut must not break.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IMECore/UserLexicon/UserLexicon.h"
#include "TestSupport/TempFolder.h"

extern char** environ;

namespace torvik {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One run of the worker: started, killed `delay` after its start (or, with `afterReady`, after
// it has said "ready": a slow start, as under the sanitizers or on a busy machine, then still
// leaves it time to learn and save), its output read whole.
std::vector<std::string> runAndKill(const fs::path& folder, int64_t firstWord,
                                    std::chrono::microseconds delay, bool afterReady = false) {
  int pipeFds[2];
  EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  const std::string worker = TORVIK_CRASHKILL_WORKER;
  const std::string folderText = folder.string();
  const std::string first = std::to_string(firstWord);
  char* argv[] = {const_cast<char*>(worker.c_str()), const_cast<char*>(folderText.c_str()),
                  const_cast<char*>(first.c_str()), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, worker.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string output;
  char buffer[4096];
  // Until "ready" or the end of its output (a worker that died early).
  while (afterReady && output.find("ready\n") == std::string::npos) {
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);
  std::vector<std::string> lines;
  std::istringstream in(output);
  // A line cut by the kill has no LF and counts for nothing.
  for (std::string line; std::getline(in, line);) {
    if (!in.eof()) lines.push_back(line);
  }
  return lines;
}

TEST(CrashKill, KilledWhileLearningAndSavingLosesNoConfirmedWordAndReplaysEachJournalOnce) {
  constexpr int kKills = 120;
  test::TempFolder folder;
  const fs::path lexiconFile = folder / "user_lexicon.json";
  std::mt19937 random(20240501);  // fixed, so a failure can be run again
  std::uniform_int_distribution<int> delayMicroseconds(2'000, 60'000);

  std::set<std::string> confirmed;  // words whose synchronous save had returned
  std::set<std::string> journaled;  // words whose journal had been written
  int replays = 0;
  int leftovers = 0;
  int64_t wordsSaved = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const int64_t first = int64_t{1000} * kill;
    // One kill in four counts from the start, so some land in start-up and journal replay.
    const auto lines = runAndKill(folder.path(), first,
                                  std::chrono::microseconds(delayMicroseconds(random)),
                                  /*afterReady=*/kill % 4 != 0);
    for (const auto& line : lines) {
      if (line == "replayed") ++replays;
      if (line.starts_with("saved ")) {
        confirmed.insert(line.substr(6));
        ++wordsSaved;
      }
      if (line.starts_with("journal ")) journaled.insert(line.substr(8));
    }

    // The file always parses whole, and holds every word confirmed so far, each learned once.
    if (confirmed.empty()) continue;
    const auto store = UserLexicon::Store::decode(contents(lexiconFile));
    ASSERT_TRUE(store.has_value()) << "the lexicon file does not parse";
    std::set<std::string> words;
    for (const auto& item : store->items) {
      words.insert(item.w);
      EXPECT_EQ(item.c, 1) << item.w << " learned twice: a journal replayed again";
    }
    for (const auto& word : confirmed) EXPECT_TRUE(words.contains(word)) << word << " is lost";

    // A temporary file left by the kill is complete (it was named only once written) and goes
    // with the next write.
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      const std::string name = entry.path().filename().string();
      if (name.find(".tmp-") == std::string::npos) continue;
      ++leftovers;
      const std::string bytes = contents(entry.path());
      const bool complete = name.starts_with(".user_lexicon.json.")
                                ? UserLexicon::Store::decode(bytes).has_value()
                                : !bytes.empty() && bytes.back() == '}';
      EXPECT_TRUE(complete) << "partial temporary file " << name;
    }
  }

  // A last run that is not cut short before it has saved once more.
  std::vector<std::string> last;
  for (auto delay = std::chrono::microseconds(200'000); last.empty() || last.back() == "ready";
       delay *= 2) {
    last = runAndKill(folder.path(), int64_t{1000} * kKills, delay);
  }
  const auto store = UserLexicon::Store::decode(contents(lexiconFile));
  ASSERT_TRUE(store.has_value());
  std::set<std::string> words;
  for (const auto& item : store->items) words.insert(item.w);
  // Every journaled word is in: confirmed ones were saved, the others came back by replay.
  for (const auto& word : journaled) EXPECT_TRUE(words.contains(word)) << word << " is lost";
  for (const auto& item : store->items) EXPECT_EQ(item.c, 1) << item.w;
  // That last run was killed too, perhaps between naming a temporary file and renaming it; the
  // next write of each file is what must clear such a file.
  {
    UserLexicon lexicon(lexiconFile);
    lexicon.setDirty(true);
    lexicon.save(false);
    lexicon.writePending(std::string("{}"), true);
    lexicon.writePending(std::nullopt, true);
  }
  int temporaries = 0;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    temporaries += entry.path().filename().string().find(".tmp-") != std::string::npos;
  }
  EXPECT_EQ(temporaries, 0) << "a dead writer's temporary file outlived the next write";
  std::cout << "crash-kill: " << kKills << " kills, " << wordsSaved << " confirmed saves, "
            << journaled.size() << " journals written, " << replays << " replays, "
            << store->items.size() << " words at the end, " << leftovers
            << " complete temporary files seen after kills, 0 partial\n";
}

}  // namespace
}  // namespace torvik
