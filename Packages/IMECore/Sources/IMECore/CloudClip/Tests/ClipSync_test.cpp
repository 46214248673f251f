#include "IMECore/CloudClip/ClipSync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "Foundation/Logger.h"
#include "Foundation/ManualRunLoop.h"
#include "IMECore/CloudClip/Tests/FakeCloudService.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

struct FakeClipboard final : ClipSync::Clipboard {
  void write(const std::string& text) override { written.push_back(text); }
  std::vector<std::string> written;
};

// Work for the test's loop that notes how long after its submission each piece is to run, in
// whole milliseconds.
class DelayRecorder final : public platform::Executor {
 public:
  explicit DelayRecorder(std::shared_ptr<platform::Executor> loop) : loop_(std::move(loop)) {}
  [[nodiscard]] double monotonicNow() const override { return loop_->monotonicNow(); }
  void schedule(double deadline, Task task) override {
    {
      std::lock_guard lock(mutex_);
      delays_.push_back(std::round((deadline - loop_->monotonicNow()) * 1000) / 1000);
    }
    loop_->schedule(deadline, std::move(task));
  }
  void runSync(Task task) override { loop_->runSync(std::move(task)); }

  // The delays noted since the last call.
  std::vector<double> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(delays_, {});
  }

 private:
  std::shared_ptr<platform::Executor> loop_;
  std::mutex mutex_;
  std::vector<double> delays_;
};

// One machine with its own settings, protected store, clipboard and sync loop.
struct Machine {
  Machine(const std::filesystem::path& folder, const std::string& url, const std::string& id,
          platform::DispatchQueue& queue = platform::mainQueue(),
          std::shared_ptr<const platform::Clock> clock = nullptr)
      : settings(std::make_shared<platform::SettingsStore>(folder, id)),
        cloud({.defaults = settings,
               .secrets = std::make_shared<platform::MemorySecretStore>(),
               .http = &http,
               .deviceID = [id] { return id; },
               .defaultEndpoint = url,
               .allowLoopbackHttp = true}),
        sync(cloud, clipboard, queue, std::move(clock)) {
    sync.count = [this](std::string_view name) { counted.emplace_back(name); };
  }

  platform::CurlHttpClient http;
  std::shared_ptr<platform::SettingsStore> settings;
  ZefraCloud cloud;
  FakeClipboard clipboard;
  ClipSync sync;
  std::vector<std::string> counted;
};

TEST(ClipSync, ACopyOnOneMachineAppearsOnTheOtherAndAConcealedOneNeverLeaves) {
  platform::ManualRunLoop loop;
  loop.installAsMainQueue();
  test::TempFolder folder;
  test::FakeCloudService service;
  Machine a(folder.path(), service.url(), "a");
  Machine b(folder.path(), service.url(), "b");
  bool done = false;
  a.cloud.registerAccount("two@example.com", "hunter22", [&done](auto) { done = true; });
  ASSERT_TRUE(test::runUntil(loop, [&] { return done; }));
  done = false;
  b.cloud.login("two@example.com", "hunter22", [&done](auto) { done = true; });
  ASSERT_TRUE(test::runUntil(loop, [&] { return done; }));
  ASSERT_TRUE(a.cloud.isSignedIn() && b.cloud.isSignedIn());
  a.sync.start();
  b.sync.start();
  loop.runUntilIdle();

  a.sync.clipboardChanged("pw-from-manager-9", /*concealed=*/true);
  a.sync.clipboardChanged("会议改到三点", /*concealed=*/false);
  ASSERT_TRUE(test::runUntil(loop, [&] { return !b.clipboard.written.empty(); }));
  EXPECT_EQ(b.clipboard.written, std::vector<std::string>{"会议改到三点"});
  EXPECT_EQ(a.counted, std::vector<std::string>{"clip.sync.push"});
  EXPECT_EQ(service.clips("two@example.com").size(), 1u) << "the concealed copy never left";
  EXPECT_EQ(b.settings->integer(ZefraCloud::kCursorKey), 1);

  // B's own write comes back as a clipboard change; it is not sent back.
  b.sync.clipboardChanged("会议改到三点", false);
  b.sync.clipboardChanged("收到", false);
  ASSERT_TRUE(test::runUntil(loop, [&] { return !a.clipboard.written.empty(); }));
  EXPECT_EQ(a.clipboard.written, std::vector<std::string>{"收到"});
  EXPECT_EQ(service.clips("two@example.com").size(), 2u);
  EXPECT_TRUE(a.clipboard.written.size() == 1 && b.clipboard.written.size() == 1);
}

TEST(ClipSync, SendsAndAsksNothingUntilSignedInAndStartsOnceSignedIn) {
  platform::ManualRunLoop loop;
  loop.installAsMainQueue();
  test::TempFolder folder;
  test::FakeCloudService service;
  Machine a(folder.path(), service.url(), "a");
  Machine b(folder.path(), service.url(), "b");
  bool done = false;
  a.cloud.registerAccount("late@example.com", "hunter22", [&done](auto) { done = true; });
  ASSERT_TRUE(test::runUntil(loop, [&] { return done; }));
  const size_t requests = service.received().size();

  b.sync.start();
  loop.advanceBy(ClipSync::kIdleCheck * 3);
  b.sync.clipboardChanged("copied while signed out", false);
  loop.runUntilIdle();
  EXPECT_EQ(service.received().size(), requests) << "signed out: no request at all";

  // Signed in elsewhere (the companion app): the next look at the account starts the loop.
  done = false;
  b.cloud.login("late@example.com", "hunter22", [&done](auto) { done = true; });
  ASSERT_TRUE(test::runUntil(loop, [&] { return done; }));
  loop.advanceBy(ClipSync::kIdleCheck);
  a.sync.clipboardChanged("现在能收到了", false);
  ASSERT_TRUE(test::runUntil(loop, [&] { return !b.clipboard.written.empty(); }));
  EXPECT_EQ(b.clipboard.written, std::vector<std::string>{"现在能收到了"});

  // While another input method serves the field nothing is asked; the clip waits until then.
  bool serving = false;
  b.sync.receiving = [&serving] { return serving; };
  loop.advanceBy(ClipSync::kIdleCheck * 2);
  const size_t quiet = service.received().size();
  a.sync.clipboardChanged("回来再收", false);
  loop.advanceBy(ClipSync::kIdleCheck * 2);
  EXPECT_EQ(b.clipboard.written.size(), 1u);
  serving = true;
  loop.advanceBy(ClipSync::kIdleCheck);
  ASSERT_TRUE(test::runUntil(loop, [&] { return b.clipboard.written.size() == 2; }));
  EXPECT_EQ(b.clipboard.written.back(), "回来再收");
  EXPECT_GT(service.received().size(), quiet);
}

// The loop's pace: a short pause after a clip or a full wait, a longer one after a pull that came
// back at once with nothing, and a look at the account every few seconds while signed out.
TEST(ClipSync, PacesItsPullsByWhatTheLastOneBrought) {
  platform::ManualRunLoop loop;
  loop.installAsMainQueue();
  auto recorder = std::make_shared<DelayRecorder>(loop.makeExecutor());
  platform::DispatchQueue queue("torvik.test.clipsync", recorder);
  test::TempFolder folder;
  test::FakeCloudService service;
  const std::string email = "pace@example.com";
  Machine other(folder.path(), service.url(), "other");
  Machine m(folder.path(), service.url(), "m", queue, loop.clock());
  bool done = false;
  other.cloud.registerAccount(email, "hunter22", [&done](auto) { done = true; });
  ASSERT_TRUE(test::runUntil(loop, [&] { return done; }));
  const auto key = ZefraCloud::deriveKey(email, "hunter22");

  m.sync.start();
  loop.runUntilIdle();
  EXPECT_EQ(recorder->take(), (std::vector<double>{0, ClipSync::kIdleCheck})) << "signed out";
  done = false;
  m.cloud.login(email, "hunter22", [&done](auto) { done = true; });
  ASSERT_TRUE(test::runUntil(loop, [&] { return done; }));
  loop.advanceBy(ClipSync::kIdleCheck);
  ASSERT_TRUE(test::runUntil(loop, [&] { return service.waitingPulls() > 0; }));
  recorder->take();

  struct Case {
    const char* name;
    double held;  // how long the pull is held before the service answers
    bool opens;   // whether the clip that ends it opens under this account's key
    double next;
  } cases[] = {
      {"a clip", 0, true, ClipSync::kPullPause},
      {"nothing after the full wait", ClipSync::kPullWait, false, ClipSync::kPullPause},
      {"nothing at once", 0, false, ClipSync::kFailurePause},
      {"nothing just before the bound", ClipSync::kQuickPull - 0.1, false, ClipSync::kFailurePause},
  };
  int64_t seq = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(test::runUntil(loop, [&] { return service.waitingPulls() > 0; }));
    loop.clock()->advance(c.held);
    // A clip that does not open ends the pull without one.
    service.addClip(email, {.seq = ++seq,
                            .body = c.opens ? *ZefraCloud::seal("到了", key) : "not sealed",
                            .deviceID = "other"});
    std::vector<double> delays;
    ASSERT_TRUE(test::runUntil(loop, [&] {
      delays = recorder->take();
      return !delays.empty();
    }));
    EXPECT_EQ(delays, std::vector<double>{c.next});
    // The clip that did not open is passed over by the service from now on.
    m.cloud.markSeen({.seq = seq});
    loop.advanceBy(c.next);
  }
  EXPECT_EQ(m.clipboard.written, std::vector<std::string>{"到了"});
}

TEST(ClipSync, LogsEachSentClipByItsLengthAndOutcome) {
  platform::ManualRunLoop loop;
  loop.installAsMainQueue();
  test::TempFolder folder;
  test::FakeCloudService service;
  Machine m(folder.path(), service.url(), "m");
  bool done = false;
  m.cloud.registerAccount("log@example.com", "hunter22", [&done](auto) { done = true; });
  ASSERT_TRUE(test::runUntil(loop, [&] { return done; }));
  platform::LogCapture capture;
  m.sync.clipboardChanged("会议改到三点", false);
  ASSERT_TRUE(test::runUntil(loop, [&] { return !m.counted.empty(); }));
  m.sync.clipboardChanged("abc12345", false);  // held back as a code
  loop.runUntilIdle();
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"跨设备粘贴 发出 6 个字：成功",
                                                          "跨设备粘贴 发出 8 个字：失败"}));
}

}  // namespace
}  // namespace torvik
