#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Foundation/ManualRunLoop.h"

namespace torvik::test {

// A gate that server handlers wait at and the test opens, one pass at a time, so a test decides
// exactly when a stream moves on. Every wait ends when the owning server shuts down.
class Gate {
 public:
  // Lets `count` more waits through.
  void open(int count = 1) {
    {
      std::lock_guard lock(mutex_);
      passes_ += count;
    }
    changed_.notify_all();
  }
  // Waits for a pass; false when the gate was closed for good.
  bool wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return passes_ > 0 || closed_; });
    if (closed_) return false;
    --passes_;
    return true;
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int passes_ = 0;
  bool closed_ = false;
};

// An HTTP server on 127.0.0.1 and a free port, in its own threads. Register the routes on
// server(), then start(); the destructor closes the gates and stops it. Every request that found
// a route is recorded once its handler has returned, before its answer is written.
//
// A handler may still be running when its test ends (a request the test no longer waits for, or
// one held at a gate until the destructor opens it), so whatever the handlers use is declared
// before the server and outlives its threads.
class LoopbackServer {
 public:
  struct Received {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string, httplib::detail::ci> headers;
    std::string body;
    int remotePort = 0;

    [[nodiscard]] std::string header(const std::string& name) const {
      auto found = headers.find(name);
      return found == headers.end() ? std::string() : found->second;
    }
  };

  LoopbackServer() {
    // After the handler, when the body has been read; before the answer is written.
    server_.set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
      std::lock_guard lock(mutex_);
      received_.push_back({request.method, request.path,
                           {request.headers.begin(), request.headers.end()}, request.body,
                           request.remote_port});
    });
  }

  ~LoopbackServer() {
    for (auto* gate : gates_) gate->close();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  [[nodiscard]] httplib::Server& server() { return server_; }

  // A gate that is closed when the server shuts down. Lives as long as the server.
  Gate& makeGate() {
    owned_.push_back(std::make_unique<Gate>());
    gates_.push_back(owned_.back().get());
    return *owned_.back();
  }

  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  [[nodiscard]] std::string url(std::string_view path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  [[nodiscard]] std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Received> received_;
  std::vector<std::unique_ptr<Gate>> owned_;
  std::vector<Gate*> gates_;
};

// Runs the loop's due work until `done` holds, waiting for work that other threads post.
// Fails the test when that takes longer than a generous real-time bound (a hang, not a
// measurement).
inline bool runUntil(platform::ManualRunLoop& loop, const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    loop.runUntilIdle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > giveUp) {
      ADD_FAILURE() << "the awaited condition never came";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace torvik::test
