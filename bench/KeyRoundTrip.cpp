// torvik-roundtrip: the key round trip of the fcitx5 addon: a key sent to TorvikIME and its
// answer planned into client actions, through the addon's own link code, as the addon does for
// every key. It starts a private session bus, takes fcitx5's bus name there (so TorvikIME answers
// it as it answers the addon), starts TorvikIME offscreen with fresh user folders, and times each
// call from sending to the planned actions.
//
//   torvik-roundtrip --program TorvikIME --resources DIR [--keys N] [--bus-config FILE]
//
// Two series: typing (sample lines of pinyin letters, each committed with Space: the engine's work
// included) and pass-through (Right arrow with nothing composed: the controller lets it go, so
// the figure is the cost of the road itself). Presses and releases are timed apart; each series
// counts N presses. The first sample line warms the engine up and is not counted.

#include <fcitx-utils/capabilityflags.h>
#include <fcitx-utils/dbus/bus.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Frontend/fcitx5/ClientOps.h"
#include "Frontend/fcitx5/ServerLink.h"

extern char** environ;

namespace {

using torvik::fcitx5::CommitPolicy;
using torvik::fcitx5::OpSequencer;
using torvik::fcitx5::ServerLink;

constexpr const char* kProgramName = "com.brovant.inputmethod.Torvik_Mac_Connection";
constexpr uint32_t kSpace = 0x20;
constexpr uint32_t kRight = 0xff53;

const char* const kLines[] = {
    "nihao",
    "zhongguo",
    "women yiqi qu chifan",
    "jintiantianqihenhao",
    "woshixuesheng",
    "ta zai tushuguan kanshu",
    "mingtian jian",
    "xiexie ni de bangzhu",
    "zhe ge wenti hen jiandan",
    "wo xihuan chi pingguo",
};

uint64_t nowMicros() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1'000'000 + static_cast<uint64_t>(t.tv_nsec) / 1000;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stdoutFd,
            int stderrFd = -1) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(error));
    return -1;
  }
  return pid;
}

struct Series {
  std::vector<double> presses;
  std::vector<double> releases;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

void report(const char* name, const std::vector<double>& micros) {
  std::printf("%-24s n=%-5zu median %7.1f µs   p95 %7.1f µs   max %8.1f µs\n", name, micros.size(),
              percentile(micros, 0.5), percentile(micros, 0.95), percentile(micros, 1.0));
}

struct Keyboard {
  ServerLink& link;
  OpSequencer sequencer;
  uint64_t session = 1;
  bool failed = false;

  // One key, press then release; records both times into `series` when given.
  void key(uint32_t keysym, const std::string& text, Series* series) {
    for (bool release : {false, true}) {
      const uint64_t start = nowMicros();
      ServerLink::Key key{keysym, 0, 0, release, start, text};
      auto answer = link.processKey(session, key, 5'000'000);
      if (!answer) {
        std::fprintf(stderr, "ProcessKey failed: %s\n", link.lastError().c_str());
        failed = true;
        return;
      }
      auto actions = sequencer.plan(answer->batch, CommitPolicy::apply);
      const double spent = static_cast<double>(nowMicros() - start);
      if (series) (release ? series->releases : series->presses).push_back(spent);
      static_cast<void>(actions);
    }
  }

  void line(const char* text, Series* series) {
    for (const char* c = text; *c; ++c) {
      if (*c == ' ') {
        key(kSpace, " ", series);
      } else {
        key(static_cast<unsigned char>(*c), std::string(1, *c), series);
      }
    }
    key(kSpace, " ", series);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string program;
  std::string resources;
  std::string busConfig = TORVIK_SESSION_BUS_CONFIG;
  size_t keys = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--program") program = argv[i + 1];
    if (option == "--resources") resources = argv[i + 1];
    if (option == "--bus-config") busConfig = argv[i + 1];
    if (option == "--keys") keys = std::stoul(argv[i + 1]);
  }
  if (program.empty() || resources.empty()) {
    std::fprintf(stderr,
                 "usage: torvik-roundtrip --program TorvikIME --resources DIR [--keys N] "
                 "[--bus-config FILE]\n");
    return 2;
  }

  char folderTemplate[] = "/tmp/torvik-roundtrip-XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(folderTemplate);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return 1;
  std::vector<std::string> baseEnv;
  for (char** e = environ; *e; ++e) baseEnv.emplace_back(*e);
  const pid_t daemon =
      spawn({"dbus-daemon", "--config-file=" + busConfig, "--nofork", "--print-address=1"}, baseEnv,
            pipeFds[1]);
  ::close(pipeFds[1]);
  std::string address;
  char c;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') address += c;
  ::close(pipeFds[0]);
  if (daemon < 0 || address.empty()) {
    std::fprintf(stderr, "no private bus\n");
    return 1;
  }

  int status = 1;
  pid_t ime = -1;
  {
    fcitx::dbus::Bus bus(address);
    // TorvikIME answers only the owner of fcitx5's name: this program stands in for fcitx5.
    bus.requestName("org.fcitx.Fcitx5", fcitx::Flags<fcitx::dbus::RequestNameFlag>(0));

    std::vector<std::string> env;
    for (const auto& e : baseEnv) {
      if (e.starts_with("DBUS_SESSION_BUS_ADDRESS=") || e.starts_with("HOME=") ||
          e.starts_with("XDG_") || e.starts_with("QT_QPA_PLATFORM=") || e.starts_with("TORVIK_")) {
        continue;
      }
      env.push_back(e);
    }
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("HOME=" + folder.string());
    for (const char* sub : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const auto path = folder / sub;
      std::filesystem::create_directories(path);
      env.push_back(std::string(sub) + "=" + path.string());
    }
    env.push_back("TORVIK_RESOURCES=" + resources);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ime = spawn({program}, env, devnull, devnull);
    ::close(devnull);

    std::string owner;
    for (int i = 0; i < 600 && owner.empty(); ++i) {
      owner = bus.serviceOwner(kProgramName, 1'000'000);
      if (owner.empty()) ::usleep(50'000);
    }
    ServerLink link(bus);
    link.setOwner(owner);
    Keyboard keyboard{link, {}};
    const uint64_t capabilities = fcitx::CapabilityFlags{fcitx::CapabilityFlag::Preedit,
                                                         fcitx::CapabilityFlag::FormattedPreedit}
                                      .toInteger();
    // The first answers wait for the engine to load.
    if (owner.empty() ||
        !link.open(keyboard.session, "torvik-roundtrip", capabilities, 60'000'000) ||
        !link.focusIn(keyboard.session, 60'000'000)) {
      std::fprintf(stderr, "TorvikIME does not answer: %s\n", link.lastError().c_str());
    } else {
      keyboard.line(kLines[0], nullptr);
      Series typing;
      for (size_t i = 0; typing.presses.size() < keys && !keyboard.failed; ++i) {
        keyboard.line(kLines[i % std::size(kLines)], &typing);
      }
      Series passing;
      while (passing.presses.size() < keys && !keyboard.failed) {
        keyboard.key(kRight, "", &passing);
      }
      typing.presses.resize(std::min(typing.presses.size(), keys));
      typing.releases.resize(std::min(typing.releases.size(), keys));
      if (!keyboard.failed) {
        std::printf("key round trip addon -> TorvikIME -> addon (private bus, offscreen)\n");
        report("typing: press", typing.presses);
        report("typing: release", typing.releases);
        report("pass-through: press", passing.presses);
        report("pass-through: release", passing.releases);
        status = 0;
      }
    }
  }
  if (ime > 0) {
    ::kill(ime, SIGTERM);
    ::waitpid(ime, nullptr, 0);
  }
  ::kill(daemon, SIGTERM);
  ::waitpid(daemon, nullptr, 0);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
