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

}  // namespace
}  // namespace torvik::imk
