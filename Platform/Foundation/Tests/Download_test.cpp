#include "Foundation/Download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Foundation/ManualRunLoop.h"
#include "Foundation/Sha256.h"
#include "Foundation/Tests/LoopbackServer.h"

namespace torvik::platform {
namespace {

namespace fs = std::filesystem;
using test::LoopbackServer;
using test::runUntil;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> folderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() {
    loop_.installAsMainQueue();
    folder_ = fs::temp_directory_path() / ("torvik-download-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Several network chunks, so hashing and writing happen in pieces.
    for (int i = 0; body_.size() < 200'000; ++i) body_ += "line " + std::to_string(i) + "\n";
    auto& server = server_.server();
    server.Get("/pack", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(body_, "application/octet-stream");
    });
    // Announces the whole length and sends half: the connection breaks mid-body.
    server.Get("/broken", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(body_.size(), "application/octet-stream",
                                    [this](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset >= body_.size() / 2) return false;
                                      sink.write(body_.data(), body_.size() / 2);
                                      return true;
                                    });
    });
    // The same bytes with no length announced.
    server.Get("/chunked", [this](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider(
          "application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
            if (offset >= body_.size()) {
              sink.done();
            } else {
              sink.write(body_.data() + offset, std::min<size_t>(16 << 10, body_.size() - offset));
            }
            return true;
          });
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("no such pack", "text/plain");
    });
    server.Get("/moved", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(server_.url("/pack"));
    });
    // Where release hosts send a package: elsewhere, in one or two steps.
    server.Get("/files/moved-twice", [](const httplib::Request&, httplib::Response& response) {
      response.status = 302;
      response.set_header("Location", "../moved");
      response.set_content("<a href=\"../moved\">moved</a>", "text/html");
    });
    server.Get("/loop", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/loop");
    });
    server.Get("/away", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("http://packs.example.com/pack");
    });
    server_.start();
  }
  ~DownloadTest() override { fs::remove_all(folder_); }

  DownloadResult download(DownloadRequest request) {
    std::optional<DownloadResult> result;
    int completions = 0;
    downloadToFile(client_, std::move(request), [&](DownloadResult r) {
      result = std::move(r);
      ++completions;
    });
    runUntil(loop_, [&] { return result.has_value(); });
    loop_.runUntilIdle();
    EXPECT_EQ(completions, 1);
    return result.value_or(std::unexpected(DownloadError{}));
  }

  ManualRunLoop loop_;
  std::string body_;
  LoopbackServer server_;
  CurlHttpClient client_{CurlHttpClient::Options{.clock = loop_.clock()}};
  fs::path folder_;
};

TEST_F(DownloadTest, AVerifiedBodyReplacesTheFileWhole) {
  const fs::path target = folder_ / "pack.tsv";
  std::ofstream(target) << "old";
  auto result = download({.url = server_.url("/pack"),
                          .allowLoopbackHttp = true,
                          .destination = target,
                          .maxBytes = body_.size(),
                          .expectedSize = body_.size(),
                          .expectedSha256 = Sha256::hex(body_)});
  ASSERT_TRUE(result) << result.error().description();
  EXPECT_EQ(result->path, target);
  EXPECT_EQ(result->size, body_.size());
  EXPECT_EQ(result->sha256, Sha256::hex(body_));
  EXPECT_EQ(readFile(target), body_);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(folderNames(folder_), std::vector<std::string>{"pack.tsv"});
}

TEST_F(DownloadTest, EveryRefusalLeavesTheOldFileAndNoTemporary) {
  using Code = DownloadError::Code;
  const std::string digest = Sha256::hex(body_);
  std::string wrongDigest = digest;
  wrongDigest[0] = wrongDigest[0] == '0' ? '1' : '0';
  struct Case {
    std::string name;
    DownloadRequest request;
    Code expected;
  };
  const uint64_t size = body_.size();
  const Case cases[] = {
      {"larger than the cap", {.url = server_.url("/pack"), .maxBytes = size - 1}, Code::tooLarge},
      {"larger than offered",
       {.url = server_.url("/pack"), .maxBytes = size, .expectedSize = size - 1},
       Code::tooLarge},
      {"offer larger than the cap",
       {.url = server_.url("/pack"), .maxBytes = size, .expectedSize = size + 1},
       Code::tooLarge},
      {"shorter than offered",
       {.url = server_.url("/pack"), .maxBytes = size + 1, .expectedSize = size + 1},
       Code::cutShort},
      {"connection broken mid-body",
       {.url = server_.url("/broken"), .maxBytes = size, .expectedSize = size},
       Code::transport},
      {"wrong digest",
       {.url = server_.url("/pack"), .maxBytes = size, .expectedSha256 = wrongDigest},
       Code::digestMismatch},
      {"not found", {.url = server_.url("/missing"), .maxBytes = size}, Code::status},
      {"redirected in a circle", {.url = server_.url("/loop"), .maxBytes = size}, Code::status},
      {"redirected to plain http elsewhere",
       {.url = server_.url("/away"), .maxBytes = size},
       Code::status},
  };
  const fs::path target = folder_ / "pack.tsv";
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(target, std::ios::trunc) << "old";
    c.request.allowLoopbackHttp = true;
    c.request.destination = target;
    auto result = download(c.request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, c.expected) << result.error().description();
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(folderNames(folder_), std::vector<std::string>{"pack.tsv"});
  }
  // Plain http to the loopback server needs the request's permission; nothing is sent without it.
  const size_t asked = server_.received().size();
  auto refused = download({.url = server_.url("/pack"), .destination = target, .maxBytes = size});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, Code::refusedAddress);
  EXPECT_EQ(server_.received().size(), asked);
}

TEST_F(DownloadTest, RedirectsAreFollowedAndProgressIsToldAsTheBytesArrive) {
  const fs::path target = folder_ / "pack.tsv";
  for (const char* path : {"/moved", "/files/moved-twice"}) {
    SCOPED_TRACE(path);
    std::vector<uint64_t> told;
    bool completed = false;
    std::optional<DownloadResult> result;
    downloadToFile(client_,
                   {.url = server_.url(path),
                    .allowLoopbackHttp = true,
                    .destination = target,
                    .maxBytes = body_.size(),
                    .expectedSize = body_.size(),
                    .expectedSha256 = Sha256::hex(body_),
                    .progress =
                        [&](uint64_t received, uint64_t total) {
                          EXPECT_FALSE(completed) << "told after the completion";
                          EXPECT_EQ(total, body_.size());
                          told.push_back(received);
                        }},
                   [&](DownloadResult r) {
                     completed = true;
                     result = std::move(r);
                   });
    runUntil(loop_, [&] { return result.has_value(); });
    loop_.runUntilIdle();
    ASSERT_TRUE(*result) << result->error().description();
    EXPECT_EQ(readFile(target), body_);
    // Rising, in hundredths at most, up to the whole (the redirect's own page is not counted
    // into the package's bytes).
    ASSERT_GE(told.size(), 2U);
    EXPECT_TRUE(std::ranges::is_sorted(told));
    EXPECT_LE(told.size(), 101U);
    EXPECT_EQ(told.back(), body_.size());
  }
}

TEST_F(DownloadTest, ProgressIsMeasuredAgainstTheAnnouncedLengthElseTheCallersTotal) {
  struct Case {
    const char* path;
    std::optional<uint64_t> expectedSize;
    uint64_t progressTotal;
    uint64_t total;  // what every report is measured against; 0: nothing is told
  };
  const uint64_t size = body_.size();
  const Case cases[] = {
      // The answer's length, where the caller knows no size; a redirect's page has its own.
      {"/pack", std::nullopt, 0, size},
      {"/files/moved-twice", std::nullopt, 0, size},
      {"/pack", std::nullopt, 7, size},
      // No length announced: the caller's.
      {"/chunked", size, 0, size},
      {"/chunked", std::nullopt, 2 * size, 2 * size},
      {"/chunked", std::nullopt, 0, 0},
  };
  const fs::path target = folder_ / "pack.tsv";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " expected " + std::to_string(c.expectedSize.value_or(0)) +
                 " total " + std::to_string(c.progressTotal));
    std::vector<std::pair<uint64_t, uint64_t>> told;
    std::optional<DownloadResult> result;
    downloadToFile(
        client_,
        {.url = server_.url(c.path),
         .allowLoopbackHttp = true,
         .destination = target,
         .maxBytes = size,
         .expectedSize = c.expectedSize,
         .progress = [&](uint64_t received, uint64_t total) { told.emplace_back(received, total); },
         .progressTotal = c.progressTotal},
        [&](DownloadResult r) { result = std::move(r); });
    runUntil(loop_, [&] { return result.has_value(); });
    loop_.runUntilIdle();
    ASSERT_TRUE(*result) << result->error().description();
    EXPECT_EQ(readFile(target), body_);
    if (c.total == 0) {
      EXPECT_TRUE(told.empty());
      continue;
    }
    // Several reports on the way, in hundredths of the total at most.
    ASSERT_GE(told.size(), 2U);
    EXPECT_LE(told.size(), 101U);
    for (const auto& [received, total] : told) {
      EXPECT_EQ(total, c.total);
      EXPECT_LE(received, size);
    }
    EXPECT_LT(told.front().first, size);
  }
}

TEST(DownloadAddress, ARedirectIsReadAgainstTheAddressThatAnswered) {
  struct Case {
    std::string_view from, location, target;
  } cases[] = {
      {"https://a.example/p/q.pkg", "https://cdn.example/x.pkg", "https://cdn.example/x.pkg"},
      {"https://a.example/p/q.pkg", "//cdn.example/x.pkg", "https://cdn.example/x.pkg"},
      {"https://a.example:8443/p/q.pkg?v=1", "/x.pkg", "https://a.example:8443/x.pkg"},
      {"https://a.example/p/q.pkg?v=1", "x.pkg", "https://a.example/p/x.pkg"},
      {"https://a.example", "x.pkg", "https://a.example/x.pkg"},
      {"https://a.example/p/", " HTTP://127.0.0.1/x ", "HTTP://127.0.0.1/x"},
      {"https://a.example/p/q", "", ""},
      {"https://a.example/p/q", "  ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + std::string(c.location));
    EXPECT_EQ(redirectTarget(c.from, c.location).value_or(""), c.target);
  }
}

TEST(DownloadAddress, HttpsAnywhereHttpOnlyToLoopbackWhenAllowed) {
  struct Case {
    std::string_view url;
    bool plain;     // accepted without the loopback permission
    bool loopback;  // accepted with it
  };
  const Case cases[] = {
      {"https://packs.example.com/p/1.tsv", true, true},
      {"HTTPS://packs.example.com:8443/p", true, true},
      {"http://packs.example.com/p", false, false},
      {"http://127.0.0.1:8080/p", false, true},
      {"http://127.9.8.7/p", false, true},
      {"http://localhost/p", false, true},
      {"http://[::1]:99/p", false, true},
      {"http://127.0.0.1.example.com/p", false, false},
      {"http://127.0.0.256/p", false, false},
      {"http://user@127.0.0.1/p", false, false},
      {"https://user:pw@packs.example.com/p", false, false},
      {"https:///p", false, false},
      {"https://packs.example.com/a b", false, false},
      {"ftp://packs.example.com/p", false, false},
      {"file:///etc/passwd", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isDownloadAddress(c.url, false), c.plain) << c.url;
    EXPECT_EQ(isDownloadAddress(c.url, true), c.loopback) << c.url;
  }
}

}  // namespace
}  // namespace torvik::platform
