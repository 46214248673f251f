#include "MacApp/App/ZefraInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QEventLoop>
#include <atomic>
#include <thread>

#include "InputMethodKit/Testing/PrivateBus.h"

namespace torvik {
namespace {

bool spinUntil(const std::function<bool()>& done, int milliseconds = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) {
    QEventLoop().processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

// A later launch's hand-over, from a connection of its own on another thread (the launch is
// another process; the owner's thread must stay free to answer).
bool handOverFromAnotherLaunch(const std::vector<std::string>& arguments, const char* name) {
  std::atomic<bool> done = false;
  bool taken = false;
  std::thread launch([&] {
    auto connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    taken = ZefraInstance::handOver(connection, arguments);
    QDBusConnection::disconnectFromBus(name);
    done = true;
  });
  spinUntil([&] { return done.load(); });
  launch.join();
  return taken;
}

TEST(ZefraInstance, OneOwnerTakesTheLaterLaunchesArguments) {
  imk::PrivateBus bus(imk::PrivateBus::defaultConfig());
  ASSERT_FALSE(bus.address().empty());
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);

  // Nobody owns the name yet: a hand-over finds no one.
  EXPECT_FALSE(handOverFromAnotherLaunch({"zefra-ime://ask?q=lost"}, "early"));

  std::vector<std::vector<std::string>> received;
  auto owner = ZefraInstance::claim(QDBusConnection::sessionBus(),
                                    [&](std::vector<std::string> arguments) {
                                      received.push_back(std::move(arguments));
                                    });
  ASSERT_NE(owner, nullptr);
  auto second = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second");
  EXPECT_EQ(ZefraInstance::claim(second, nullptr), nullptr);
  QDBusConnection::disconnectFromBus("second");

  EXPECT_TRUE(handOverFromAnotherLaunch({"--ask", "zefra-ime://ask?q=你好"}, "later"));
  ASSERT_TRUE(spinUntil([&] { return received.size() == 1; }));
  EXPECT_EQ(received[0], (std::vector<std::string>{"--ask", "zefra-ime://ask?q=你好"}));

  // More than a launch ever carries is refused whole.
  const std::vector<std::string> flood(ZefraInstance::kMaxArguments + 1, "x");
  EXPECT_FALSE(handOverFromAnotherLaunch(flood, "flood"));
  const std::vector<std::string> huge = {std::string(ZefraInstance::kMaxBytes + 1, 'q')};
  EXPECT_FALSE(handOverFromAnotherLaunch(huge, "huge"));
  spinUntil([] { return false; }, 100);
  EXPECT_EQ(received.size(), 1u);

  // Once the owner ends, the name is free for the next one.
  owner.reset();
  EXPECT_FALSE(handOverFromAnotherLaunch({"x"}, "after"));
}

}  // namespace
}  // namespace torvik
