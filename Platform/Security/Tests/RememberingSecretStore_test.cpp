#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Security/SecretStore.h"

namespace torvik::platform {
namespace {

using Lookup = std::expected<std::optional<std::string>, std::string>;

// A store that counts how often it is asked, and can be made to refuse writes or fail reads.
class CountingStore final : public SecretStore {
 public:
  std::optional<std::string> read(std::string_view item) override {
    return lookup(item).value_or(std::nullopt);
  }
  std::expected<std::optional<std::string>, std::string> lookup(std::string_view item) override {
    ++reads;
    if (failingReads > 0) {
      --failingReads;
      return std::unexpected("the collection is locked");
    }
    return memory.read(item);
  }
  std::expected<void, std::string> write(std::string_view item, std::string_view secret) override {
    if (refuse) return std::unexpected("refused");
    return memory.write(item, secret);
  }
  std::expected<void, std::string> remove(std::string_view item) override {
    return memory.remove(item);
  }

  MemorySecretStore memory;
  int reads = 0;
  int failingReads = 0;
  bool refuse = false;
};

struct Fixture {
  std::shared_ptr<CountingStore> inner = std::make_shared<CountingStore>();
  std::string stamp = "a@example.com";
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  RememberingSecretStore store{inner, [this] { return stamp; }, clock};
};

TEST(RememberingSecretStore, AsksTheStoreOncePerItemAndRemembersItsOwnChanges) {
  Fixture f;
  (void)f.inner->memory.write("token", "t1");
  EXPECT_EQ(f.store.read("token"), "t1");
  EXPECT_EQ(f.store.read("token"), "t1");
  EXPECT_EQ(f.store.read("key"), std::nullopt);
  EXPECT_EQ(f.store.read("key"), std::nullopt);
  EXPECT_EQ(f.inner->reads, 2);

  ASSERT_TRUE(f.store.write("key", "k1"));
  EXPECT_EQ(f.store.read("key"), "k1");
  ASSERT_TRUE(f.store.remove("token"));
  EXPECT_EQ(f.store.read("token"), std::nullopt);
  EXPECT_EQ(f.inner->reads, 2);
}

TEST(RememberingSecretStore, AFailedWriteOrAMovedStampAsksTheStoreAgain) {
  Fixture f;
  (void)f.inner->memory.write("token", "old");
  EXPECT_EQ(f.store.read("token"), "old");
  f.inner->refuse = true;
  EXPECT_FALSE(f.store.write("token", "new"));
  EXPECT_EQ(f.store.read("token"), "old");
  EXPECT_EQ(f.inner->reads, 2);

  // Another program signs in as someone else: its token is seen once the stamp moves.
  (void)f.inner->memory.write("token", "theirs");
  EXPECT_EQ(f.store.read("token"), "old");
  f.stamp = "b@example.com";
  EXPECT_EQ(f.store.read("token"), "theirs");
  EXPECT_EQ(f.inner->reads, 3);
}

// A locked collection is not an absent item: it is asked again a while later, or at once when
// the stamp moves, and then what is there is seen. Not at every read: asking a locked collection
// may put an unlock prompt before the user each time.
TEST(RememberingSecretStore, AReadTheStoreCouldNotAnswerIsAskedAgainLater) {
  Fixture f;
  (void)f.inner->memory.write("token", "t1");
  struct Step {
    const char* name;
    std::function<void(Fixture&)> before;
    int failing;  // reads the store fails from here on
    std::optional<std::string> read;
    int reads;  // the store's reads so far
  } steps[] = {
      {"a failed read", [](Fixture&) {}, 1, std::nullopt, 1},
      {"soon after it", [](Fixture& f) { f.clock->advance(1); }, 0, std::nullopt, 1},
      {"a while after it",
       [](Fixture& f) { f.clock->advance(RememberingSecretStore::kFailureRetry); }, 0, "t1", 2},
      {"remembered", [](Fixture&) {}, 0, "t1", 2},
      {"another failure after a sign-in elsewhere", [](Fixture& f) { f.stamp = "b@example.com"; },
       1, std::nullopt, 3},
      {"the next sign-in asks at once", [](Fixture& f) { f.stamp = "c@example.com"; }, 0, "t1", 4},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.before(f);
    f.inner->failingReads = step.failing;
    EXPECT_EQ(f.store.read("token"), step.read);
    EXPECT_EQ(f.inner->reads, step.reads);
  }
  f.inner->failingReads = 1;
  EXPECT_EQ(f.store.lookup("token"), Lookup(std::unexpected("the collection is locked")));
  EXPECT_EQ(f.store.read("token"), std::nullopt) << "as after a failed read";
  f.clock->advance(RememberingSecretStore::kFailureRetry);
  EXPECT_EQ(f.store.read("token"), "t1");
}

// lookup() asks the store itself, past what is remembered, and what it learns is read after it.
TEST(RememberingSecretStore, LookupAsksTheStoreItself) {
  Fixture f;
  (void)f.inner->memory.write("token", "old");
  EXPECT_EQ(f.store.read("token"), "old");
  (void)f.inner->memory.write("token", "new");
  EXPECT_EQ(f.store.read("token"), "old");
  EXPECT_EQ(f.store.lookup("token"), Lookup("new"));
  EXPECT_EQ(f.store.read("token"), "new");
  EXPECT_EQ(f.inner->reads, 2);
}

}  // namespace
}  // namespace torvik::platform
