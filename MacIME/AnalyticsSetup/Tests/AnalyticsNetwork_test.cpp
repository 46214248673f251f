#include "MacIME/AnalyticsSetup/AnalyticsNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "Foundation/Logger.h"
#include "IMECore/AI/AIAccess.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/CloudClip/ZefraCloud.h"
#include "IMECore/Engine/ConversionModels.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "MacIME/AnalyticsSetup/MacAnalytics.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/Tests/HostFixture.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

constexpr std::string_view kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(AnalyticsNetwork, DefaultRouteIsTheUpRouteToEverywhereWithTheLowestMetric) {
  struct Case {
    const char* name;
    std::string rows;
    std::optional<std::string> expected;
  } cases[] = {
      {"one route", "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "eth0"},
      {"lower metric wins",
       "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
       "wwan0\t00000000\t0102A8C0\t0003\t0\t0\t50\t00000000\t0\t0\t0\n",
       "wwan0"},
      {"route down", "eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n",
       std::nullopt},
      {"no default", "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
       std::nullopt},
      {"name that is a path", "..\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       std::nullopt},
      {"offline", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnalyticsNetwork::defaultRouteInterface(std::string(kHeader) + c.rows), c.expected);
  }
}

TEST(AnalyticsNetwork, InterfaceKindFromItsSysfsFolder) {
  test::TempFolder net;
  const auto make = [&](const char* name, const char* file, const char* content) {
    std::filesystem::create_directories(net / name);
    net.write(std::string(name) + "/" + file, content);
  };
  make("wwan0", "uevent", "INTERFACE=wwan0\nDEVTYPE=wwan\n");
  make("wwan0", "type", "1\n");
  make("wlp2s0", "type", "1\n");
  std::filesystem::create_directories(net / "wlp2s0/wireless");
  make("enp3s0", "type", "1\n");
  make("tun0", "type", "65534\n");
  struct Case {
    const char* interface;
    const char* kind;
  } cases[] = {{"wwan0", "cellular"},
               {"wlp2s0", "wifi"},
               {"enp3s0", "ethernet"},
               {"tun0", "other"},
               {"gone0", "other"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interface);
    EXPECT_EQ(AnalyticsNetwork::interfaceKind(net.path(), c.interface), c.kind);
  }
  const auto route = net.write(
      "route", std::string(kHeader) + "wlp2s0\t00000000\t0102A8C0\t0003\t0\t0\t600\t0\t0\t0\t0\n");
  EXPECT_EQ(AnalyticsNetwork::connectionType(route, net.path()), "wifi");
  EXPECT_EQ(AnalyticsNetwork::connectionType(net / "missing", net.path()), "unknown");
}

TEST(AnalyticsNetwork, ModelFromDMIElseLinux) {
  test::TempFolder folder;
  EXPECT_EQ(AnalyticsNetwork::hardwareModel(folder.write("p", "ThinkPad X1 Carbon\n")),
            "ThinkPad X1 Carbon");
  EXPECT_EQ(AnalyticsNetwork::hardwareModel(folder.write("e", "  \n")), "Linux");
  EXPECT_EQ(AnalyticsNetwork::hardwareModel(folder / "missing"), "Linux");
}

TEST(MacAnalyticsProps, NumbersAreClampedAndSwitchesWrittenAsDigits) {
  test::TempFolder folder;
  platform::SettingsStore settings(folder.path(), "suite");
  MacAnalytics::hooks().installedLexiconVersion = [] { return int64_t{0}; };
  struct Case {
    int64_t pageSize;
    int64_t fuzzy;
    const char* page;
    const char* fuzzyText;
  } cases[] = {{0, 0, "3", "0"}, {2, 2, "3", "1"}, {12, 0, "9", "0"}, {6, 1, "6", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pageSize);
    ASSERT_TRUE(settings.setInteger("pageSize", c.pageSize));
    ASSERT_TRUE(settings.setInteger("fuzzy", c.fuzzy));
    const auto props = MacAnalytics::props(settings);
    EXPECT_EQ(props.at("page_size"), c.page);
    EXPECT_EQ(props.at("fuzzy"), c.fuzzyText);
    EXPECT_EQ(props.at("lexicon"), "0");
    EXPECT_EQ(props.at("build_type"), "release");
  }
}

// The statistics read the props on their own queue: here a thread of its own, joined at once.
std::string propOffThread(const platform::SettingsStore& settings, const std::string& key) {
  std::string value;
  std::thread([&] { value = MacAnalytics::props(settings).at(key); }).join();
  return value;
}

TEST(MacAnalyticsProps, LoggedInIsTheAccountClientsState) {
  MacAnalytics::hooks() = {};
  test::TempFolder folder;
  auto settings = std::make_shared<platform::SettingsStore>(folder.path(), "suite");
  auto secrets = std::make_shared<platform::MemorySecretStore>();
  ZefraCloud::configure({.defaults = settings, .secrets = secrets});
  ASSERT_TRUE(secrets->write(ZefraCloud::kKeyItem, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="));
  struct Case {
    const char* token;
    const char* expected;
  } cases[] = {{"", "0"}, {"t1", "1"}, {"", "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    ASSERT_TRUE(*c.token ? secrets->write(ZefraCloud::kTokenItem, c.token)
                         : secrets->remove(ZefraCloud::kTokenItem));
    EXPECT_EQ(propOffThread(*settings, "logged_in"), c.expected);
  }
  ZefraCloud::configure({});
}

// The pack build is the one the engine has taken up, published for readers on other threads; a
// pack handed over but not taken up yet does not count.
TEST(MacAnalyticsProps, LexiconIsThePackTheEngineTookUp) {
  MacAnalytics::hooks() = {};
  test::ScopedHost host;
  test::TempFolder folder;
  platform::SettingsStore settings(folder.path(), "suite");
  {
    platform::LogCapture capture;
    EXPECT_EQ(propOffThread(settings, "lexicon"), "0") << "no engine yet";
    EXPECT_TRUE(std::ranges::none_of(capture.messages(), [](const std::string& line) {
      return line.starts_with("engine loaded");
    })) << "nor is one made on the statistics' thread";
  }
  PinyinEngine* engine = MacEngine::shared();
  ASSERT_NE(engine, nullptr);
  const auto pack = [](int64_t version) {
    return std::make_shared<const CloudLexicon>(version, std::vector<CloudLexicon::Word>{},
                                                CloudLexicon::GlossMap{}, CloudLexicon::WordSet{},
                                                nullptr);
  };
  engine->setCloud(pack(5));
  EXPECT_EQ(propOffThread(settings, "lexicon"), "5");
  auto next = std::make_shared<ConversionModels>(*engine->models());
  next->cloud = pack(6);
  engine->replaceModels(std::move(next));
  EXPECT_EQ(propOffThread(settings, "lexicon"), "5");
  ASSERT_TRUE(engine->adoptReplacedModels());
  EXPECT_EQ(propOffThread(settings, "lexicon"), "6");
}

// Uploads go where the settings point at the moment of each upload.
TEST(MacAnalyticsEndpoint, FollowsTheSettingsOfTheMoment) {
  test::TempFolder folder;
  platform::SettingsStore settings(folder.path(), "suite");
  struct Case {
    std::optional<std::string> configured;  // "analyticsEndpoint"
    std::optional<std::string> service;     // "cloudBaseURL"
    std::optional<std::string> collect;
  } cases[] = {
      {std::nullopt, "https://one.example.com", "https://one.example.com/v1/collect"},
      {std::nullopt, "https://two.example.com/", "https://two.example.com/v1/collect"},
      {" \n", "https://two.example.com", "https://two.example.com/v1/collect"},
      {"https://stats.example.com", "https://two.example.com",
       "https://stats.example.com/v1/collect"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service.value_or("-"));
    for (const auto& [key, value] : {std::pair{AnalyticsService::kEndpointKey, c.configured},
                                     std::pair{AIAccess::kBaseURLKey, c.service}}) {
      ASSERT_TRUE(value ? settings.setString(key, *value) : settings.remove(key));
    }
    EXPECT_EQ(AnalyticsService::collectURL(MacAnalytics::endpoint(settings)), c.collect);
  }
}

}  // namespace
}  // namespace torvik
