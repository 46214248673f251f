#include "Foundation/Http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/ManualRunLoop.h"
#include "Foundation/Tests/LoopbackServer.h"

namespace torvik::platform {
namespace {

using test::Gate;
using test::LoopbackServer;
using test::runUntil;

// A client whose completions run on a manual main loop and whose idle limits are measured on
// that loop's clock.
class HttpTest : public ::testing::Test {
 protected:
  HttpTest() { loop_.installAsMainQueue(); }

  // What one stream handed over.
  struct StreamRecord {
    std::optional<HttpResponse> head;
    std::vector<std::string> lines;
    std::optional<HttpResult> result;
    int completions = 0;
  };

  HttpTask stream(HttpRequest request, StreamRecord& record,
                  StreamReading reading = StreamReading::lines,
                  std::function<bool(const std::string&)> onLine = nullptr) {
    return client_->streamTask(
        std::move(request),
        {.onResponse =
             [&record, reading](const HttpResponse& head) {
               record.head = head;
               return reading;
             },
         .onLine =
             [&record, onLine](std::string_view line) {
               record.lines.emplace_back(line);
               return onLine ? onLine(std::string(line)) : true;
             },
         .completion =
             [&record](HttpResult result) {
               record.result = std::move(result);
               ++record.completions;
             }});
  }

  HttpResult fetch(HttpRequest request) {
    std::optional<HttpResult> result;
    int completions = 0;
    client_->dataTask(std::move(request), [&](HttpResult r) {
      result = std::move(r);
      ++completions;
    });
    runUntil(loop_, [&] { return result.has_value(); });
    loop_.runUntilIdle();
    EXPECT_EQ(completions, 1);
    return result.value_or(std::unexpected(HttpError{}));
  }

  ManualRunLoop loop_;
  LoopbackServer server_;
  std::unique_ptr<CurlHttpClient> client_ =
      std::make_unique<CurlHttpClient>(CurlHttpClient::Options{.clock = loop_.clock()});
};

TEST_F(HttpTest, SendsMethodHeadersAndBodyAsGivenAndReadsTheAnswer) {
  const auto echo = [](const httplib::Request& request, httplib::Response& response) {
    response.status = 201;
    response.set_header("X-Method", request.method);
    response.set_content(request.method + "|" + request.body, "text/plain");
  };
  server_.server().Get("/echo", echo);
  server_.server().Post("/echo", echo);
  server_.server().Put("/echo", echo);
  server_.start();

  struct Case {
    std::string method;
    std::string body;
    std::string expectedBody;
  };
  const Case cases[] = {
      {"GET", "", "GET|"},
      {"POST", "{\"input\":\"你好\"}", "POST|{\"input\":\"你好\"}"},
      {"POST", "", "POST|"},
      {"PUT", "raw bytes\r\n", "PUT|raw bytes\r\n"},
      {"HEAD", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.body);
    HttpRequest request{.method = c.method, .url = server_.url("/echo"), .body = c.body};
    request.setHeader("Authorization", "Bearer t");
    request.setHeader("Content-Type", "application/json");
    request.setHeader("content-type", "image/jpeg");  // replaces the one before
    request.setHeader("X-Zefra-User", "mac-1234abcd");
    auto result = fetch(request);
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(result->status, 201);
    EXPECT_EQ(result->body, c.expectedBody);
    EXPECT_EQ(result->header("x-method"), c.method);
    const auto seen = server_.received().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.header("Authorization"), "Bearer t");
    EXPECT_EQ(seen.header("X-Zefra-User"), "mac-1234abcd");
    if (c.method != "GET" && c.method != "HEAD") {
      EXPECT_EQ(seen.header("Content-Type"), "image/jpeg");
      EXPECT_EQ(seen.headers.count("Content-Type"), 1u);
      EXPECT_EQ(seen.header("Expect"), "");
    }
  }
}

TEST_F(HttpTest, StreamSplitsLinesAcrossChunksAndDropsOneTrailingCarriageReturn) {
  server_.server().Post("/sse", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/event-stream",
                                          [](size_t, httplib::DataSink& sink) {
                                            for (std::string_view piece :
                                                 {"da", "ta: 1\r", "\ndata: 2\n\n", "x\r\r\n",
                                                  "tail"}) {
                                              sink.write(piece.data(), piece.size());
                                            }
                                            sink.done();
                                            return true;
                                          });
  });
  server_.start();

  StreamRecord record;
  stream({.method = "POST", .url = server_.url("/sse")}, record);
  runUntil(loop_, [&] { return record.result.has_value(); });
  ASSERT_TRUE(record.head);
  EXPECT_EQ(record.head->status, 200);
  EXPECT_EQ(record.lines, (std::vector<std::string>{"data: 1", "data: 2", "", "x\r", "tail"}));
  ASSERT_TRUE(*record.result);
  EXPECT_EQ((*record.result)->status, 200);
  EXPECT_EQ(record.completions, 1);
}

TEST_F(HttpTest, StreamStopsWhereTheReaderSays) {
  server_.server().Get("/many", [](const httplib::Request&, httplib::Response& response) {
    response.status = 500;
    response.set_content(std::string(10000, 'e') + "\n" + std::string(10, 'f'), "text/plain");
  });
  server_.start();

  // Read as a body: kept up to the bound, then the read stops without error.
  StreamRecord asBody;
  stream({.url = server_.url("/many"), .maxBodyBytes = 4001}, asBody, StreamReading::body);
  runUntil(loop_, [&] { return asBody.result.has_value(); });
  ASSERT_TRUE(*asBody.result);
  EXPECT_EQ((*asBody.result)->status, 500);
  EXPECT_EQ((*asBody.result)->body, std::string(4001, 'e'));
  EXPECT_TRUE(asBody.lines.empty());

  // Not read at all.
  StreamRecord stopped;
  stream({.url = server_.url("/many")}, stopped, StreamReading::stop);
  runUntil(loop_, [&] { return stopped.result.has_value(); });
  ASSERT_TRUE(*stopped.result);
  EXPECT_EQ((*stopped.result)->status, 500);
  EXPECT_TRUE(stopped.lines.empty());

  // A line reader that has had enough.
  StreamRecord lines;
  stream({.url = server_.url("/many")}, lines, StreamReading::lines,
         [](const std::string&) { return false; });
  runUntil(loop_, [&] { return lines.result.has_value(); });
  loop_.runUntilIdle();
  EXPECT_TRUE(*lines.result);
  EXPECT_EQ(lines.lines.size(), 1u);
  EXPECT_EQ(lines.completions, 1);
}

TEST_F(HttpTest, BodiesAndLinesPastTheirBoundFail) {
  server_.server().Get("/big", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(5000, 'x'), "text/plain");
  });
  server_.server().Get("/endless-line", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
      const std::string piece(1000, 'y');
      return sink.write(piece.data(), piece.size());  // never a line break, never done
    });
  });
  server_.start();

  auto tooBig = fetch({.url = server_.url("/big"), .maxBodyBytes = 4999});
  ASSERT_FALSE(tooBig);
  EXPECT_EQ(tooBig.error().code, HttpError::Code::tooLarge);
  auto justFits = fetch({.url = server_.url("/big"), .maxBodyBytes = 5000});
  ASSERT_TRUE(justFits);
  EXPECT_EQ(justFits->body.size(), 5000u);

  StreamRecord record;
  stream({.url = server_.url("/endless-line"), .maxLineBytes = 64 << 10}, record);
  runUntil(loop_, [&] { return record.result.has_value(); });
  ASSERT_FALSE(*record.result);
  EXPECT_EQ(record.result->error().code, HttpError::Code::tooLarge);
  EXPECT_TRUE(record.lines.empty());
}

TEST_F(HttpTest, IdleLimitEndsAStalledStreamButNotASlowSteadyOne) {
  Gate& stalled = server_.makeGate();
  Gate& steady = server_.makeGate();
  server_.server().Get("/stalled", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& s) {
      s.write("data: a\n", 8);
      stalled.wait();  // until the server shuts down
      return false;
    });
  });
  server_.server().Get("/steady", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& s) {
      for (int i = 0; i < 5; ++i) {
        if (!steady.wait()) return false;
        const std::string line = "data: " + std::to_string(i) + "\n";
        s.write(line.data(), line.size());
      }
      s.done();
      return true;
    });
  });
  server_.start();

  StreamRecord stall;
  stream({.url = server_.url("/stalled"), .timeout = 30}, stall);
  runUntil(loop_, [&] { return stall.lines.size() == 1; });
  loop_.clock()->advance(29);
  StreamRecord slow;
  stream({.url = server_.url("/steady"), .timeout = 30}, slow);
  // Five lines, 20 virtual seconds apart: 100 s in all, never 30 s without a byte.
  for (size_t i = 0; i < 5; ++i) {
    steady.open();
    runUntil(loop_, [&] { return slow.lines.size() == i + 1; });
    loop_.clock()->advance(20);
  }
  runUntil(loop_, [&] { return slow.result.has_value() && stall.result.has_value(); });
  ASSERT_TRUE(*slow.result) << slow.result->error().description();
  EXPECT_EQ(slow.lines.back(), "data: 4");
  ASSERT_FALSE(*stall.result);
  EXPECT_EQ(stall.result->error().code, HttpError::Code::timedOut);
  EXPECT_EQ(stall.completions, 1);
}

TEST_F(HttpTest, CancelledRequestsHandNothingMoreAndCompleteOnceAsCancelled) {
  Gate& more = server_.makeGate();
  server_.server().Get("/lines", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& s) {
      s.write("data: 1\ndata: 2\n", 16);
      if (!more.wait()) return false;
      s.write("data: 3\n", 8);
      s.done();
      return true;
    });
  });
  Gate& answer = server_.makeGate();
  server_.server().Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
    answer.wait();
    response.set_content("late", "text/plain");
  });
  // The orphan's own gate, opened only once its client has gone: a pass left over from
  // "/slow" would otherwise let it finish first when the cancelled request never got there.
  Gate& held = server_.makeGate();
  server_.server().Get("/held", [&](const httplib::Request&, httplib::Response& response) {
    held.wait();
    response.set_content("late", "text/plain");
  });
  server_.start();

  // Cancelled from inside the line callback: the second line, already received, is not handed.
  StreamRecord record;
  HttpTask task;
  task = stream({.url = server_.url("/lines")}, record, StreamReading::lines,
                [&](const std::string&) {
                  task.cancel();
                  return true;
                });
  runUntil(loop_, [&] { return record.result.has_value(); });
  more.open();
  ASSERT_FALSE(*record.result);
  EXPECT_EQ(record.result->error().code, HttpError::Code::cancelled);
  EXPECT_EQ(record.lines, std::vector<std::string>{"data: 1"});

  // A data task cancelled before its answer.
  int completions = 0;
  std::optional<HttpResult> result;
  HttpTask waiting = client_->dataTask({.url = server_.url("/slow")}, [&](HttpResult r) {
    result = std::move(r);
    ++completions;
  });
  waiting.cancel();
  waiting.cancel();
  runUntil(loop_, [&] { return result.has_value(); });
  answer.open();
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().code, HttpError::Code::cancelled);
  EXPECT_TRUE(waiting.isCancelled());

  // A transfer still running when the client ends.
  std::optional<HttpResult> orphan;
  client_->dataTask({.url = server_.url("/held")}, [&](HttpResult r) {
    orphan = std::move(r);
    ++completions;
  });
  client_.reset();
  held.open();
  runUntil(loop_, [&] { return orphan.has_value(); });
  loop_.runUntilIdle();
  ASSERT_FALSE(*orphan);
  EXPECT_EQ(orphan->error().code, HttpError::Code::cancelled);
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(record.completions, 1);
}

TEST_F(HttpTest, EveryFailureCompletesOnceWithItsCode) {
  server_.start();
  // A port that was free a moment ago and has nothing listening.
  int closedPort = 0;
  {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    closedPort = ntohs(address.sin_port);
    ::close(probe);
  }
  struct Case {
    std::string name;
    HttpRequest request;
    HttpError::Code expected;
  };
  const Case cases[] = {
      {"nothing listening",
       {.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/"},
       HttpError::Code::cannotConnect},
      {"not an address", {.url = "not a url"}, HttpError::Code::invalidURL},
      {"another scheme", {.url = "file:///etc/passwd"}, HttpError::Code::invalidURL},
      {"empty address", {.url = ""}, HttpError::Code::invalidURL},
      {"a header with a line break",
       {.url = server_.url("/"), .headers = {{"X-A", "1\r\nX-Injected: 2"}}},
       HttpError::Code::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = fetch(c.request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, c.expected) << result.error().description();
    StreamRecord record;
    stream(c.request, record);
    runUntil(loop_, [&] { return record.result.has_value(); });
    loop_.runUntilIdle();
    EXPECT_EQ(record.completions, 1);
    EXPECT_FALSE(record.head);
    ASSERT_FALSE(*record.result);
    EXPECT_EQ(record.result->error().code, c.expected);
  }
  for (const auto& seen : server_.received()) EXPECT_NE(seen.header("X-Injected"), "2");
}

TEST_F(HttpTest, AWarmedConnectionIsReused) {
  server_.server().Post("/v1/ai/responses", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("{}", "application/json");
  });
  server_.start();

  auto warm = fetch({.method = "HEAD", .url = server_.url("/"), .timeout = 5});
  ASSERT_TRUE(warm);
  EXPECT_FALSE(warm->reusedConnection);
  auto call = fetch({.method = "POST", .url = server_.url("/v1/ai/responses"), .body = "{}"});
  ASSERT_TRUE(call);
  EXPECT_TRUE(call->reusedConnection);
  const auto seen = server_.received();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].remotePort, seen[1].remotePort);

  // Where the time went: the steps in their order; the reused connection was not made again.
  const auto& fresh = warm->timings;
  EXPECT_LE(fresh.nameLookup, fresh.connect);
  EXPECT_GT(fresh.connect, 0);
  EXPECT_LE(fresh.connect, fresh.requestSent);
  for (const auto* t : {&warm->timings, &call->timings}) {
    EXPECT_LE(t->requestSent, t->firstByte);
    EXPECT_LE(t->firstByte, t->total);
    EXPECT_GT(t->total, 0);
  }
  EXPECT_EQ(call->timings.connect, 0);
  EXPECT_EQ(warm->timings.secureConnect, 0);  // plain http
}

TEST_F(HttpTest, ALargeFastStreamArrivesWholeAndInOrder) {
  constexpr int kLines = 40000;  // about 4 MB, well past what may wait for the main thread
  server_.server().Get("/flood", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      std::string batch;
      for (int i = 0; i < kLines; ++i) {
        batch += std::to_string(i) + std::string(90, '.') + "\n";
        if (batch.size() > 60000) {
          if (!sink.write(batch.data(), batch.size())) return false;
          batch.clear();
        }
      }
      sink.write(batch.data(), batch.size());
      sink.done();
      return true;
    });
  });
  server_.start();

  StreamRecord record;
  int next = 0;
  bool inOrder = true;
  stream({.url = server_.url("/flood")}, record, StreamReading::lines,
         [&](const std::string& line) {
           inOrder = inOrder && line == std::to_string(next) + std::string(90, '.');
           ++next;
           return true;
         });
  runUntil(loop_, [&] { return record.result.has_value(); });
  ASSERT_TRUE(*record.result);
  EXPECT_EQ(next, kLines);
  EXPECT_TRUE(inOrder);
}

}  // namespace
}  // namespace torvik::platform
