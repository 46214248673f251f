// The account page over the real cloud client, against account services on 127.0.0.1: the form's
// rules, registering, signing out and in, deleting, the sync switch as the input method's client
// sees it, and every failure the service can give, none of which stores anything.

#include "MacApp/Pages/AccountPage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "Foundation/ManualRunLoop.h"
#include "IMECore/CloudClip/Tests/FakeCloudService.h"
#include "IMECore/CloudClip/ZefraCloud.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/Pages/Tests/TestApplication.h"
#include "MacApp/Settings/Testing/FakeDesktop.h"
#include "MacApp/Settings/Testing/RecordingChannel.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using Failure = ZefraCloud::Failure;

using test::application;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class AccountPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    loop_.installAsMainQueue();
    L10n::resetForTesting();
    L10n::setLanguage("zh-Hans");
  }
  void TearDown() override { L10n::resetForTesting(); }

  // The client the page talks to, over the page's settings suite and a credential store of its
  // own, pointed at `url`.
  ZefraCloud& cloud(const std::string& url) {
    cloud_ = std::make_unique<ZefraCloud>(ZefraCloud::Config{.defaults = store_,
                                                             .secrets = secrets_,
                                                             .http = &http_,
                                                             .defaultEndpoint = url,
                                                             .allowLoopbackHttp = true});
    return *cloud_;
  }
  Prefs& prefs() {
    if (!prefs_) {
      prefs_ = std::make_unique<Prefs>(Prefs::Services{
          .d = store_, .supportDir = folder_ / "Torvik", .channel = channel_, .desktop = desktop_});
    }
    return *prefs_;
  }
  static void fill(AccountPage& page, const char* email, const char* password,
                   const char* repeat = "") {
    page.emailField()->setText(QString::fromUtf8(email));
    page.passwordField()->setText(QString::fromUtf8(password));
    page.repeatField()->setText(QString::fromUtf8(repeat));
  }
  // Submits and waits for the client's answer; the idle time-outs run on the loop's clock.
  void submit(AccountPage& page) {
    page.submitButton()->click();
    test::runUntil(loop_, [&] {
      loop_.advanceBy(1);
      return !page.busy();
    });
  }
  std::string settingsFile() const {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path())) {
      if (entry.is_regular_file()) all += readFile(entry.path());
    }
    return all;
  }

  platform::ManualRunLoop loop_;
  platform::CurlHttpClient http_{{.clock = loop_.clock()}};
  test::TempFolder folder_;
  std::shared_ptr<platform::SettingsStore> store_ =
      std::make_shared<platform::SettingsStore>(folder_.path(), std::string(Prefs::kSuiteName));
  std::shared_ptr<platform::MemorySecretStore> secrets_ =
      std::make_shared<platform::MemorySecretStore>();
  std::shared_ptr<testing::RecordingChannel> channel_ =
      std::make_shared<testing::RecordingChannel>();
  std::shared_ptr<testing::FakeDesktop> desktop_ = std::make_shared<testing::FakeDesktop>();
  std::unique_ptr<ZefraCloud> cloud_;
  std::unique_ptr<Prefs> prefs_;
};

TEST(AccountForm, ReadyOnlyWhenComplete) {
  struct Case {
    bool busy;
    const char* email;
    const char* password;
    bool registering;
    const char* repeat;
    bool ready;
  };
  const Case cases[] = {
      {false, "ann.example.com", "secret1", false, "", false},
      {false, "ann@example.com", "12345", false, "", false},
      {false, "ann@example.com", "123456", false, "", true},
      {false, "a@b", "密码六个字符", false, "", true},  // characters, not bytes
      {false, "a@b", "密码五个字", false, "", false},
      {false, "ann@example.com", "123456", true, "", false},
      {false, "ann@example.com", "123456", true, "x", true},
      {true, "ann@example.com", "123456", false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.email) + " / " + c.password);
    EXPECT_EQ(AccountPage::ready(c.busy, c.email, c.password, c.registering, c.repeat), c.ready);
  }
}

TEST_F(AccountPageTest, RegisterSignOutSignInSwitchSyncAndDelete) {
  test::FakeCloudService service;
  AccountPage page(prefs(), nullptr, &cloud(service.url()));
  EXPECT_FALSE(page.signedIn());
  // The form's header names what it does, and follows the mode.
  const auto header = [&page](const char* text) {
    for (auto* label : page.findChildren<QLabel*>()) {
      if (label->text() == QString::fromUtf8(text) && label->isVisibleTo(&page)) return true;
    }
    return false;
  };
  EXPECT_TRUE(header("登录账号"));
  page.modeButton()->click();
  EXPECT_TRUE(page.registering());
  EXPECT_TRUE(header("注册账号"));
  EXPECT_FALSE(page.repeatField()->isHidden());

  // Repetitions that differ: said so, nothing sent.
  fill(page, " Ann@Example.com ", "river-2024", "river-2025");
  page.submit();
  EXPECT_EQ(page.error(), "两次输入的密码不一样");
  EXPECT_TRUE(service.received().empty());

  ::testing::internal::CaptureStderr();
  page.repeatField()->setText("river-2024");
  submit(page);
  EXPECT_EQ(page.error(), std::nullopt);
  EXPECT_EQ(page.signedIn(), "ann@example.com");
  EXPECT_TRUE(page.passwordField()->text().isEmpty());
  EXPECT_TRUE(page.repeatField()->text().isEmpty());

  page.signOut();
  EXPECT_FALSE(page.signedIn());
  EXPECT_FALSE(cloud_->isSignedIn());
  EXPECT_TRUE(page.registering()) << "a success leaves the form's mode as it was";
  EXPECT_EQ(page.emailField()->text(), " Ann@Example.com ");

  page.modeButton()->click();
  EXPECT_FALSE(page.registering());
  fill(page, "ann@example.com", "wrong-one");
  submit(page);
  EXPECT_EQ(page.error(), message(Failure::wrong));
  EXPECT_EQ(page.passwordField()->text(), "wrong-one");
  EXPECT_FALSE(cloud_->isSignedIn());
  page.passwordField()->setText("river-2024");
  submit(page);
  EXPECT_EQ(page.signedIn(), "ann@example.com");

  // The switch as the input method's own client reads the shared suite.
  channel_->posted.clear();
  QCheckBox* sync = nullptr;
  for (auto* box : page.findChildren<QCheckBox*>()) {
    if (box->text() == QStringLiteral("跨设备粘贴")) sync = box;
  }
  ASSERT_NE(sync, nullptr);
  EXPECT_TRUE(sync->isChecked());
  sync->click();
  EXPECT_EQ(store_->object("clipSync"), platform::SettingValue(false));
  EXPECT_EQ(channel_->commandNames(), std::vector<std::string>{"settingsChanged"});
  ZefraCloud inputMethod({.defaults = std::make_shared<platform::SettingsStore>(
                              folder_.path(), std::string(Prefs::kSuiteName)),
                          .secrets = secrets_});
  EXPECT_TRUE(inputMethod.isSignedIn());
  EXPECT_FALSE(inputMethod.active());
  sync->click();
  EXPECT_TRUE(inputMethod.active());

  page.askDelete();
  ASSERT_NE(page.deleteConfirmation(), nullptr);
  auto* typed = page.deleteConfirmation()->findChild<QLineEdit*>();
  ASSERT_NE(typed, nullptr);
  EXPECT_TRUE(typed->text().isEmpty());
  page.deleteAccount("not-it");
  test::runUntil(loop_, [&] { return !page.busy(); });
  EXPECT_EQ(page.error(), message(Failure::wrongPassword));
  EXPECT_EQ(page.signedIn(), "ann@example.com");
  page.deleteAccount("river-2024");
  test::runUntil(loop_, [&] { return !page.busy(); });
  EXPECT_FALSE(page.signedIn());
  EXPECT_FALSE(cloud_->isSignedIn());

  // The password reached the service only: never a log line or the settings file.
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("river-2024"), std::string::npos) << log;
  EXPECT_EQ(settingsFile().find("river-2024"), std::string::npos);
}

// With no service address the form would fail as if the network were down: the page says what
// to set, and the form is not sent until the address is there.
TEST_F(AccountPageTest, WithoutAServiceAddressThePageSaysWhatToSet) {
  auto& client = cloud("");
  const std::string advice =
      L("服务地址：在 %@ 里把 cloudBaseURL 设为服务的 https 地址。", store_->filePath().string());
  const auto shows = [&](const AccountPage& page) {
    for (const auto* label : page.findChildren<QLabel*>()) {
      if (label->text().toStdString() == advice) return true;
    }
    return false;
  };
  {
    AccountPage page(prefs(), nullptr, &client);
    fill(page, "bo@example.com", "meadow-77");
    EXPECT_TRUE(shows(page));
    EXPECT_FALSE(page.submitButton()->isEnabled());
    // Return in the password field sends nothing either: no "连不上服务器" under the form.
    emit page.passwordField()->returnPressed();
    EXPECT_FALSE(page.busy());
    EXPECT_EQ(page.error(), std::nullopt);
  }
  auto& configured = cloud("https://cloud.example");
  AccountPage page(prefs(), nullptr, &configured);
  fill(page, "bo@example.com", "meadow-77");
  EXPECT_FALSE(shows(page));
  EXPECT_TRUE(page.submitButton()->isEnabled());
}

TEST_F(AccountPageTest, EveryFailureShowsItsMessageAndStoresNothing) {
  // Before the service, which lets a hanging request go on as it stops.
  int status = 200;
  std::string reply;
  bool hang = false;
  test::LoopbackServer service;
  test::Gate& never = service.makeGate();
  for (const char* path : {"/v1/account/login", "/v1/account/register"}) {
    service.server().Post(path, [&](const httplib::Request&, httplib::Response& res) {
      if (hang) never.wait();
      res.status = status;
      res.set_content(reply, "application/json");
    });
  }
  service.start();
  struct Case {
    const char* what;
    bool registering;
    int status;
    std::string reply;
    bool hang;
    Failure failure;
  };
  const Case cases[] = {
      {"wrong password", false, 200, R"({"ok":false,"error":"wrong"})", false, Failure::wrong},
      {"e-mail taken", true, 200, R"({"ok":false,"error":"email_taken"})", false,
       Failure::emailTaken},
      {"too many tries", false, 429, "", false, Failure::tooMany},
      {"service error", false, 500, "<html>oops</html>", false, Failure::server},
      {"service hangs", false, 200, "", true, Failure::network},
  };
  ZefraCloud& client = cloud(service.url());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    status = c.status;
    reply = c.reply;
    hang = c.hang;
    AccountPage page(prefs(), nullptr, &client);
    if (c.registering) page.modeButton()->click();
    fill(page, "bo@example.com", "meadow-77", "meadow-77");
    submit(page);
    EXPECT_EQ(page.error(), message(c.failure));
    EXPECT_FALSE(page.signedIn());
    EXPECT_FALSE(client.isSignedIn());
    EXPECT_FALSE(store_->object(ZefraCloud::kEmailKey).has_value());
    EXPECT_EQ(page.passwordField()->text(), "meadow-77");
    // The next submit clears the message before its request.
    if (!c.hang) {
      page.submitButton()->click();
      EXPECT_EQ(page.error(), std::nullopt);
      test::runUntil(loop_, [&] { return !page.busy(); });
    }
  }
  EXPECT_EQ(settingsFile().find("meadow-77"), std::string::npos);
}

}  // namespace
}  // namespace torvik
