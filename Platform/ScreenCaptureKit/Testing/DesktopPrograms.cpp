#include "ScreenCaptureKit/Testing/DesktopPrograms.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace torvik::platform {
namespace {

// Whether the root window of `display` gets the property (or the selection an owner) within
// 20 s.
bool appears(const std::string& display, const char* name, bool selection) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* atomReply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = atomReply ? atomReply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(atomReply);
  bool found = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!found && std::chrono::steady_clock::now() < deadline) {
    if (selection) {
      auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr);
      found = owner && owner->owner != XCB_WINDOW_NONE;
      std::free(owner);
    } else {
      auto* value = xcb_get_property_reply(
          c, xcb_get_property(c, 0, root, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
      found = value && value->type != XCB_ATOM_NONE;
      std::free(value);
    }
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  xcb_disconnect(c);
  return found;
}

std::unique_ptr<DesktopProgram> startedUntil(const std::string& display,
                                             std::vector<std::string> argv, const char* sign,
                                             bool selection) {
  auto program = std::make_unique<DesktopProgram>(display, std::move(argv));
  if (!program->started() || !appears(display, sign, selection)) return nullptr;
  return program;
}

}  // namespace

DesktopProgram::DesktopProgram(const std::string& display, std::vector<std::string> args) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) environment.emplace_back(*e);
  }
  environment.push_back("DISPLAY=" + display);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Output goes nowhere, so a program outliving a test that died cannot hold the test's output
  // open and keep the test runner waiting.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (argv.size() < 2 ||
      posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

DesktopProgram::~DesktopProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::unique_ptr<DesktopProgram> DesktopProgram::windowManager(const std::string& display) {
  return startedUntil(display, {"openbox", "--sm-disable"}, "_NET_SUPPORTING_WM_CHECK", false);
}

std::unique_ptr<DesktopProgram> DesktopProgram::compositor(const std::string& display) {
  return startedUntil(display, {"xcompmgr"}, "_NET_WM_CM_S0", true);
}

}  // namespace torvik::platform
