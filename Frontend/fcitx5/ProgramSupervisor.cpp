#include "Frontend/fcitx5/ProgramSupervisor.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcitx-utils/event.h>
#include <fcitx-utils/log.h>

extern char** environ;

namespace torvik::fcitx5 {
namespace {

FCITX_DEFINE_LOG_CATEGORY(supervisorLog, "torvik");
#define TORVIK_LOG(level) FCITX_LOGC(supervisorLog, level)

// Debian 12's C library declares these without C linkage for C++; the system calls are stable.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int signalPidfd(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

}  // namespace

ProgramSupervisor::ProgramSupervisor(fcitx::EventLoop& loop, std::vector<std::string> argv)
    : loop_(loop), argv_(std::move(argv)) {}

ProgramSupervisor::~ProgramSupervisor() {
  exitWatch_.reset();
  restartTimer_.reset();
  if (child_ > 0) {
    // The program started by this addon ends with it; its exit is not waited for, so a program
    // slow to stop cannot hold fcitx5 up.
    if (pidfd_ >= 0) {
      signalPidfd(pidfd_, SIGTERM);
    } else {
      kill(child_, SIGTERM);
    }
    waitpid(child_, nullptr, WNOHANG);
  }
  if (pidfd_ >= 0) close(pidfd_);
}

double ProgramSupervisor::nowSeconds() const {
  return static_cast<double>(fcitx::now(CLOCK_MONOTONIC)) / 1e6;
}

void ProgramSupervisor::want() {
  if (wanted_) return;
  wanted_ = true;
  reconsider();
}

bool ProgramSupervisor::isStarting(double withinSeconds) const {
  if (!wanted_ || serving_) return false;
  if (!ownerKnown_ || child_ > 0) return true;
  return restartPending_ && restartAt_ <= nowSeconds() + withinSeconds;
}

void ProgramSupervisor::setServing(bool serving) {
  const bool firstWord = !ownerKnown_;
  ownerKnown_ = true;
  if (serving == serving_ && !firstWord) return;
  serving_ = serving;
  if (serving) {
    if (restartTimer_) restartTimer_->setEnabled(false);
    restartPending_ = false;
    // Another process's program is a run too: its early exits count as ours would.
    if (!runActive_) {
      runActive_ = true;
      runStartedAt_ = nowSeconds();
    }
    return;
  }
  // A program of ours that lost its name is left to exit; its exit ends the run.
  if (child_ < 0) endRun();
  reconsider();
}

void ProgramSupervisor::endRun() {
  if (!runActive_) return;
  runActive_ = false;
  nextDelay_ = backoff_.delayAfterExit(runStartedAt_, nowSeconds());
}

void ProgramSupervisor::reconsider() {
  // Nothing starts before the bus has said whether the name is held: a second program could
  // not take it.
  if (!wanted_ || !ownerKnown_ || serving_ || child_ > 0 || restartPending_) return;
  // Starts always go through the timer, even without a delay: this may run inside the exit
  // watch's callback, which a start replaces.
  if (nextDelay_ > 0) {
    TORVIK_LOG(Info) << "Starting " << argv_[0] << " again in " << nextDelay_ << " s";
  }
  const uint64_t at = fcitx::now(CLOCK_MONOTONIC) + static_cast<uint64_t>(nextDelay_ * 1e6);
  restartPending_ = true;
  restartAt_ = static_cast<double>(at) / 1e6;
  if (restartTimer_) {
    restartTimer_->setTime(at);
    restartTimer_->setOneShot();
    return;
  }
  restartTimer_ = loop_.addTimeEvent(CLOCK_MONOTONIC, at, 0,
                                     [this](fcitx::EventSourceTime*, uint64_t) {
                                       restartPending_ = false;
                                       nextDelay_ = 0;
                                       if (wanted_ && !serving_ && child_ <= 0) spawn();
                                       // A failed start has armed the timer again.
                                       return restartPending_;
                                     });
}

void ProgramSupervisor::spawn() {
  if (argv_.empty()) return;
  std::vector<char*> argv;
  argv.reserve(argv_.size() + 1);
  for (auto& argument : argv_) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // fcitx5's own descriptors (its bus, X and Wayland connections) are not the program's.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The watch of an earlier child is no longer inside its own callback here.
  exitWatch_.reset();
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;

  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);

  runActive_ = true;
  runStartedAt_ = nowSeconds();
  if (error != 0) {
    TORVIK_LOG(Error) << "Cannot start " << argv_[0] << ": " << std::strerror(error);
    endRun();
    reconsider();
    return;
  }
  TORVIK_LOG(Info) << "Started " << argv_[0] << " (pid " << pid << ")";
  pidfd_ = openPidfd(pid);
  if (pidfd_ < 0) {
    // Without a descriptor to watch, the loss of the bus name is the only sign of an exit:
    // the process is not followed further (fcitx5 reaps or ignores its children itself).
    TORVIK_LOG(Warn) << "Cannot watch " << argv_[0] << ": " << std::strerror(errno);
    return;
  }
  child_ = pid;
  exitWatch_ = loop_.addIOEvent(pidfd_, fcitx::IOEventFlag::In,
                                [this](fcitx::EventSource*, int, fcitx::IOEventFlags) {
                                  return !childExited();
                                });
}

bool ProgramSupervisor::childExited() {
  int status = 0;
  const pid_t reaped = waitpid(child_, &status, WNOHANG);
  if (reaped == 0) return false;  // not yet: the descriptor woke us early
  if (reaped == child_) {
    if (WIFSIGNALED(status)) {
      TORVIK_LOG(Warn) << argv_[0] << " ended by signal " << WTERMSIG(status);
    } else if (WIFEXITED(status)) {
      TORVIK_LOG(Info) << argv_[0] << " exited with status " << WEXITSTATUS(status);
    }
  }
  // The watch and its descriptor stay until the next start: this runs inside the watch's own
  // callback, which disables it by returning false.
  child_ = -1;
  endRun();
  reconsider();
  return true;
}

}  // namespace torvik::fcitx5
