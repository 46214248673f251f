#include "InputMethodKit/InputMethodServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InputMethodKit/Testing/FakeTextClient.h"

namespace torvik::imk {
namespace {

// Records what the server asks of it, and what client it had at that moment.
class RecordingController final : public InputController {
 public:
  RecordingController(InputMethodServer& server, std::shared_ptr<TextClient> client,
                      std::vector<std::string>& log)
      : InputController(server, std::move(client)), log_(log) {}
  void activateServer() override { log_.push_back(client() ? "activate" : "activate detached"); }
  void deactivateServer() override {
    log_.push_back(client() ? "deactivate" : "deactivate detached");
  }
  void commitComposition() override { log_.push_back("commit"); }
  uint64_t recognizedEvents() const override { return kEventMaskKeyDown; }
  bool handleEvent(const KeyEvent& event) override {
    log_.push_back("key " + event.characters);
    return true;
  }
  // A heading, a disabled item, a separator and a submenu holding one choosable item.
  std::vector<MenuItem> menu() override {
    MenuItem heading{.id = "heading", .title = "Heading"};
    MenuItem off{.id = "off", .title = "Off", .action = "act", .enabled = false};
    MenuItem inner{.id = "inner", .title = "Inner", .action = "act", .tag = 7};
    MenuItem parent{.id = "parent", .title = "Parent", .submenu = {inner}};
    return {heading, off, MenuItem::makeSeparator("line"), parent};
  }
  void performMenuAction(const MenuItem& item) override {
    log_.push_back("menu " + item.id + " " + std::to_string(item.tag));
  }

 private:
  std::vector<std::string>& log_;
};

KeyEvent event(KeyEvent::Type type, std::string characters = "") {
  KeyEvent e;
  e.type = type;
  e.characters = std::move(characters);
  return e;
}

class InputMethodServerTest : public ::testing::Test {
 protected:
  std::vector<std::string> log_;
  InputMethodServer server_{
      "Torvik_Mac_Connection", "org.torvik.test",
      [this](InputMethodServer& server,
             std::shared_ptr<TextClient> client) -> std::shared_ptr<InputController> {
        return std::make_shared<RecordingController>(server, std::move(client), log_);
      }};
};

TEST_F(InputMethodServerTest, EachSessionHasItsOwnController) {
  auto a = server_.openSession(std::make_shared<FakeTextClient>());
  auto b = server_.openSession(std::make_shared<FakeTextClient>());
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_NE(server_.controller(*a), server_.controller(*b));
  EXPECT_EQ(server_.sessionCount(), 2u);
}

TEST_F(InputMethodServerTest, FocusChangesAreForwardedOnceEach) {
  auto id = *server_.openSession(std::make_shared<FakeTextClient>());
  server_.activate(id);
  server_.activate(id);
  server_.deactivate(id);
  server_.deactivate(id);
  EXPECT_EQ(log_, (std::vector<std::string>{"activate", "deactivate"}));
}

TEST_F(InputMethodServerTest, OnlyRecognizedEventsReachTheController) {
  auto id = *server_.openSession(std::make_shared<FakeTextClient>());
  EXPECT_TRUE(server_.handleEvent(id, event(KeyEvent::Type::keyDown, "a")));
  EXPECT_FALSE(server_.handleEvent(id, event(KeyEvent::Type::flagsChanged)));
  EXPECT_FALSE(server_.handleEvent(id + 100, event(KeyEvent::Type::keyDown)));
  EXPECT_EQ(log_, (std::vector<std::string>{"key a"}));
}

TEST_F(InputMethodServerTest, ClosingAnActiveSessionDeactivatesItWithoutItsClient) {
  auto active = *server_.openSession(std::make_shared<FakeTextClient>());
  auto idle = *server_.openSession(std::make_shared<FakeTextClient>());
  server_.activate(active);
  log_.clear();
  server_.closeSession(idle);
  server_.closeSession(active);
  EXPECT_EQ(log_, (std::vector<std::string>{"deactivate detached"}));
  EXPECT_EQ(server_.sessionCount(), 0u);
  EXPECT_FALSE(server_.controller(active));
}

TEST_F(InputMethodServerTest, RefusedSessionsAreNotOpened) {
  InputMethodServer refusing("c", "b", [](InputMethodServer&, std::shared_ptr<TextClient>) {
    return std::shared_ptr<InputController>();
  });
  EXPECT_FALSE(refusing.openSession(std::make_shared<FakeTextClient>()));
  EXPECT_EQ(refusing.sessionCount(), 0u);
}

TEST_F(InputMethodServerTest, OnlyEnabledItemsWithAnActionCanBeChosen) {
  auto id = server_.openSession(std::make_shared<FakeTextClient>());
  ASSERT_TRUE(id);
  EXPECT_EQ(server_.menu(*id).size(), 4u);
  struct Case {
    const char* item;
    bool runs;
  } cases[] = {{"inner", true}, {"heading", false}, {"off", false},
               {"line", false}, {"parent", false},  {"missing", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    log_.clear();
    EXPECT_EQ(server_.performMenuItem(*id, c.item), c.runs);
    EXPECT_EQ(log_, c.runs ? std::vector<std::string>{"menu inner 7"} : std::vector<std::string>{});
  }
  EXPECT_FALSE(server_.performMenuItem(*id + 100, "inner"));
  EXPECT_TRUE(server_.menu(*id + 100).empty());
}

}  // namespace
}  // namespace torvik::imk
