#include <gtest/gtest.h>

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
  RememberingSecretStore store{inner, [this] { return stamp; }};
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

// A locked collection is not an absent item: the next read asks again and sees what is there.
TEST(RememberingSecretStore, AReadTheStoreCouldNotAnswerIsNotRemembered) {
  Fixture f;
  (void)f.inner->memory.write("token", "t1");
  f.inner->failingReads = 1;
  EXPECT_EQ(f.store.read("token"), std::nullopt);
  EXPECT_EQ(f.store.read("token"), "t1");
  EXPECT_EQ(f.store.read("token"), "t1");
  EXPECT_EQ(f.inner->reads, 2);

  f.inner->failingReads = 1;
  EXPECT_EQ(f.store.lookup("token"), Lookup(std::unexpected("the collection is locked")));
  EXPECT_EQ(f.store.read("token"), "t1") << "the failure is not taken for an absent item";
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
