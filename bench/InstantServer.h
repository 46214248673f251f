#pragma once

// A loopback HTTP server for the benchmarks that go through a service: the routes are registered
// by the caller and answer at once, so a figure measures the program's own road.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace torvik::bench {

class InstantServer {
 public:
  // `routes` registers the handlers; the server listens on 127.0.0.1 on a free port once it
  // returns.
  explicit InstantServer(const std::function<void(httplib::Server&)>& routes) {
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~InstantServer() {
    server_.stop();
    thread_.join();
  }
  InstantServer(const InstantServer&) = delete;
  InstantServer& operator=(const InstantServer&) = delete;

  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace torvik::bench
