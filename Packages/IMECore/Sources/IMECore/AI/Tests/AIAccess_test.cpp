#include "IMECore/AI/AIAccess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "Foundation/Logger.h"
#include "Foundation/Tests/NotAFile.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

TEST(AIAccess, BaseAddressesMustBeSecureUnlessLoopbackOrTheDeveloperOverride) {
  struct Case {
    std::string text;
    std::optional<std::string> accepted;
    std::optional<std::string> asOverride;
  };
  const std::optional<std::string> no;
  const Case cases[] = {
      {"https://api.example.com", "https://api.example.com", "https://api.example.com"},
      {"https://api.example.com/", "https://api.example.com", "https://api.example.com"},
      {"https://api.example.com:8443/base//", "https://api.example.com:8443/base",
       "https://api.example.com:8443/base"},
      {"http://api.example.com", no, "http://api.example.com"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://127.3.4.5", "http://127.3.4.5", "http://127.3.4.5"},
      {"http://localhost:9/", "http://localhost:9", "http://localhost:9"},
      {"http://[::1]:80", "http://[::1]:80", "http://[::1]:80"},
      {"http://128.0.0.1", no, "http://128.0.0.1"},
      {"http://127.0.0.1.evil.example", no, "http://127.0.0.1.evil.example"},
      {"http://localhost@evil.example", no, no},
      {"https://user:pass@api.example.com", no, no},
      {"https://api.example.com?x=1", no, no},
      {"https://api.example.com/#f", no, no},
      {"https://api.example.com/a b", no, no},
      {"https://api.example.com\r\nX: 1", no, no},
      {"ftp://api.example.com", no, no},
      {"file:///etc/passwd", no, no},
      {"api.example.com", no, no},
      {"https://", no, no},
      {"", no, no},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AIAccess::acceptedBaseURL(c.text), c.accepted);
    EXPECT_EQ(AIAccess::acceptedBaseURL(c.text, true), c.asOverride);
  }
}

TEST(AIAccess, TheTokenLivesInAFileOnlyItsOwnerCanRead) {
  test::TempFolder folder;
  const auto support = folder / "Torvik";
  EXPECT_EQ(AIAccess::readToken(support), std::nullopt);
  ASSERT_TRUE(AIAccess::writeToken(support, "sk-123"));
  struct stat info {};
  ASSERT_EQ(::stat((support / "ai_token").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(support.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(AIAccess::readToken(support), "sk-123");

  // A token that could not travel in a header is neither written nor read.
  for (const std::string& bad : {std::string("a\r\nX-Injected: 1"), std::string(""),
                                std::string(" padded"), std::string(5000, 'k'),
                                std::string("bad\xff")}) {
    SCOPED_TRACE(bad.substr(0, 20));
    ASSERT_TRUE(AIAccess::writeToken(support, "sk-123"));
    const auto written = AIAccess::writeToken(support, bad);
    ASSERT_FALSE(written);
    if (!bad.empty()) {
      EXPECT_EQ(written.error().message.find(bad), std::string::npos);
    }
    EXPECT_EQ(AIAccess::readToken(support), "sk-123");
    folder.write("Torvik/ai_token", bad);
    EXPECT_EQ(AIAccess::readToken(support), bad == " padded" ? std::optional<std::string>("padded")
                                                            : std::nullopt);
  }
  folder.write("Torvik/ai_token", "  sk-456\n");
  EXPECT_EQ(AIAccess::readToken(support), "sk-456");
}

TEST(AIAccess, ATokenFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
  // A FIFO would hang every request.
  for (const auto& c : platform::test::notAFileCases()) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    c.make(folder / "ai_token");
    platform::LogCapture capture;
    EXPECT_EQ(AIAccess::readToken(folder.path()), std::nullopt);
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    // A link is refused whatever it leads to, so the reason is not always the case's own.
    EXPECT_NE(messages[0].find("refused the token file"), std::string::npos) << messages[0];
  }
}

}  // namespace
}  // namespace torvik
