#include "Security/SecretServiceStore.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "InputMethodKit/Testing/PrivateBus.h"

extern char** environ;

namespace torvik::platform {
namespace {

using Lookup = std::expected<std::optional<std::string>, std::string>;

// gnome-keyring's Secret Service on the test's private bus, with a fresh keyring folder,
// unlocked with a password handed over on its standard input.
class Keyring {
 public:
  explicit Keyring(const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "data");
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    std::vector<char*> argv = {const_cast<char*>("gnome-keyring-daemon"),
                               const_cast<char*>("--foreground"), const_cast<char*>("--unlock"),
                               const_cast<char*>("--components=secrets"), nullptr};
    if (posix_spawnp(&pid_, "gnome-keyring-daemon", &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    [[maybe_unused]] auto written = ::write(input[1], "pw", 2);
    ::close(input[1]);
  }
  ~Keyring() { stop(); }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }
  [[nodiscard]] bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

TEST(SecretServiceStore, KeepsItemsInTheDesktopKeyringAndSaysWhenThereIsNone) {
  const auto home = std::filesystem::temp_directory_path() /
                    ("torvik-secrets-" + std::to_string(::getpid()));
  std::filesystem::remove_all(home);
  imk::PrivateBus bus(imk::PrivateBus::defaultConfig());
  ASSERT_FALSE(bus.address().empty());

  const auto none = SecretServiceStore::open();
  ASSERT_FALSE(none.has_value());
  EXPECT_FALSE(none.error().empty());
  // A store made before the keyring starts, as the input method's may be: it fails until the
  // service answers, then works without being made again.
  const auto early = SecretServiceStore::whenAvailable();
  const auto beforeService = early->lookup("cloud.token");
  ASSERT_FALSE(beforeService.has_value());
  EXPECT_FALSE(beforeService.error().empty());
  EXPECT_FALSE(early->write("cloud.token", "token-0").has_value());

  Keyring keyring(home);
  ASSERT_TRUE(keyring.started());
  // The daemon takes its bus name a moment after it starts; this waits for readiness only.
  std::expected<std::unique_ptr<SecretServiceStore>, std::string> store = std::unexpected("");
  for (int i = 0; i < 200 && !store; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    store = SecretServiceStore::open();
  }
  ASSERT_TRUE(store.has_value()) << store.error();
  auto& secrets = **store;

  EXPECT_EQ(secrets.read("cloud.token"), std::nullopt);
  EXPECT_EQ(secrets.lookup("cloud.token"), Lookup(std::nullopt)) << "absent, not failed";
  ASSERT_TRUE(secrets.write("cloud.token", "token-1"));
  ASSERT_TRUE(secrets.write("cloud.clipKey", "a2V5"));
  ASSERT_TRUE(secrets.write("cloud.token", "token-2"));
  EXPECT_EQ(secrets.read("cloud.token"), "token-2");
  EXPECT_EQ(secrets.read("cloud.clipKey"), "a2V5");
  ASSERT_TRUE(secrets.remove("cloud.token"));
  EXPECT_EQ(secrets.read("cloud.token"), std::nullopt);
  EXPECT_EQ(secrets.read("cloud.clipKey"), "a2V5");
  EXPECT_TRUE(secrets.remove("cloud.token")) << "removing an absent item is no failure";
  EXPECT_EQ(secrets.lookup("cloud.clipKey"), Lookup("a2V5"));
  EXPECT_EQ(early->lookup("cloud.clipKey"), Lookup("a2V5"));
  ASSERT_TRUE(early->write("cloud.token", "token-3"));
  EXPECT_EQ(secrets.read("cloud.token"), "token-3");

  // Without the service a read fails, and says so, rather than finding nothing.
  keyring.stop();
  const auto unread = secrets.lookup("cloud.clipKey");
  ASSERT_FALSE(unread.has_value());
  EXPECT_FALSE(unread.error().empty());
  EXPECT_EQ(secrets.read("cloud.clipKey"), std::nullopt);
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace torvik::platform
