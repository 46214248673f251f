#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Security/SecretStore.h"

namespace torvik::platform {
namespace {

// A store that counts how often it is asked, and can be made to refuse writes.
class CountingStore final : public SecretStore {
 public:
  std::optional<std::string> read(std::string_view item) override {
    ++reads;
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

}  // namespace
}  // namespace torvik::platform
