#include "IMECore/CloudClip/ClipSync.h"

#include <gtest/gtest.h>

#include "Foundation/ManualRunLoop.h"
#include "IMECore/CloudClip/Tests/FakeCloudService.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

struct FakeClipboard final : ClipSync::Clipboard {
  void write(const std::string& text) override { written.push_back(text); }
  std::vector<std::string> written;
};

// One machine with its own settings, protected store, clipboard and sync loop.
struct Machine {
  Machine(const std::filesystem::path& folder, const std::string& url, const std::string& id)
      : settings(std::make_shared<platform::SettingsStore>(folder, id)),
        cloud({.defaults = settings,
               .secrets = std::make_shared<platform::MemorySecretStore>(),
               .http = &http,
               .deviceID = [id] { return id; },
               .defaultEndpoint = url,
               .allowLoopbackHttp = true}),
        sync(cloud, clipboard) {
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
  ASSERT_TRUE(test::runUntil(loop, [&] { return b.clipboard.written.size() == 2; }));
  EXPECT_EQ(b.clipboard.written.back(), "回来再收");
  EXPECT_GT(service.received().size(), quiet);
}

}  // namespace
}  // namespace torvik
