#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Foundation/Tests/LoopbackServer.h"

namespace torvik::test {

// A stand-in for the cloud service on 127.0.0.1: accounts by e-mail and password, tokens, and
// one clip list per account, relayed to the account's other devices by a long poll that a push
// (or the service's shutdown) wakes.
class FakeCloudService {
 public:
  struct StoredClip {
    int64_t seq = 0;
    std::string body;
    std::string deviceID;
    // When the service took it, in seconds since 1970. A receiver drops a clip older than its
    // own last copy, so a pushed clip carries the time of its push.
    double at = 1700000000;
  };

  FakeCloudService() {
    auto& s = server_.server();
    s.Post("/v1/account/register", [this](const auto& q, auto& r) { account(q, r, true); });
    s.Post("/v1/account/login", [this](const auto& q, auto& r) { account(q, r, false); });
    s.Post("/v1/account/logout", [this](const auto& q, auto& r) {
      std::lock_guard lock(mutex_);
      tokens_.erase(read(q).value("token", ""));
      r.set_content(R"({"ok":true})", "application/json");
    });
    s.Post("/v1/account/delete", [this](const auto& q, auto& r) {
      const auto body = read(q);
      std::lock_guard lock(mutex_);
      const auto owner = tokens_.find(body.value("token", ""));
      if (owner == tokens_.end()) return reply(r, {{"ok", false}, {"error", "signed_out"}});
      if (passwords_[owner->second] != body.value("password", "")) {
        return reply(r, {{"ok", false}, {"error", "wrong"}});
      }
      passwords_.erase(owner->second);
      tokens_.erase(owner);
      reply(r, {{"ok", true}});
    });
    s.Post("/v1/clip/push", [this](const auto& q, auto& r) {
      const auto body = read(q);
      {
        std::lock_guard lock(mutex_);
        const auto owner = tokens_.find(body.value("token", ""));
        if (owner == tokens_.end()) return reply(r, {{"ok", false}, {"error", "signed_out"}});
        storeLocked(owner->second, body.value("body", ""), body.value("device_id", ""));
      }
      changed_.notify_all();
      reply(r, {{"ok", true}});
    });
    s.Post("/v1/clip/pull", [this](const auto& q, auto& r) {
      const auto body = read(q);
      std::unique_lock lock(mutex_);
      const auto owner = tokens_.find(body.value("token", ""));
      if (owner == tokens_.end()) return reply(r, {{"error", "signed_out"}});
      const std::string email = owner->second;
      const std::string device = body.value("device_id", "");
      const int64_t since = body.value("since", int64_t{0});
      const StoredClip* found = nullptr;
      // Held, as the service holds it, until a clip from another device arrives, the asked
      // wait (at most 25 s) has passed or the service shuts down. A pull held for longer would
      // keep one of the server's few threads after its client gave up, and once they are all
      // taken no push gets through.
      const auto wait = std::chrono::seconds(std::clamp<int64_t>(body.value("wait", 0), 0, 25));
      const std::string token = owner->first;
      ++waitingPulls_;
      changed_.wait_for(lock, wait, [&] {
        if (!tokens_.contains(token)) return true;
        for (const auto& clip : clips_[email]) {
          if ((ignoreCursor || clip.seq > since) && clip.deviceID != device) {
            found = &clip;
            return true;
          }
        }
        return closed_;
      });
      --waitingPulls_;
      // A sign-in ended while its pull was held: the service says so when it next looks.
      if (!tokens_.contains(token)) return reply(r, {{"error", "signed_out"}});
      if (found == nullptr) return reply(r, {{"ok", true}});
      reply(r, {{"ok", true},
                {"clip",
                 {{"body", found->body}, {"seq", found->seq}, {"device_name", "desk"},
                  {"platform", "linux"}, {"at", found->at}}}});
    });
    server_.start();
  }

  ~FakeCloudService() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

  // A faulty service: pulls answer with any clip from another device, behind the cursor or not.
  std::atomic<bool> ignoreCursor = false;

  [[nodiscard]] std::string url() const { return server_.url(); }
  [[nodiscard]] std::vector<LoopbackServer::Received> received() const { return server_.received(); }

  // Ends every sign-in, as when the account's tokens were revoked elsewhere.
  void revokeTokens() {
    std::lock_guard lock(mutex_);
    tokens_.clear();
  }
  // Makes the service look at the pulls it holds again: those whose sign-in has ended since
  // (a sign-out does not wake them) are answered "signed_out".
  void wakePulls() { changed_.notify_all(); }
  // Stores a clip for the account as if another device had sent it.
  void addClip(const std::string& email, StoredClip clip) {
    {
      std::lock_guard lock(mutex_);
      clips_[email].push_back(std::move(clip));
    }
    changed_.notify_all();
  }
  // Takes a sealed clip for the account as a push from device `deviceID` would: next in the
  // account's order, at this moment.
  void push(const std::string& email, const std::string& body, const std::string& deviceID) {
    {
      std::lock_guard lock(mutex_);
      storeLocked(email, body, deviceID);
    }
    changed_.notify_all();
  }
  // How many pulls the service holds now.
  [[nodiscard]] int waitingPulls() {
    std::lock_guard lock(mutex_);
    return waitingPulls_;
  }
  [[nodiscard]] std::vector<StoredClip> clips(const std::string& email) {
    std::lock_guard lock(mutex_);
    return clips_[email];
  }

 private:
  static nlohmann::json read(const httplib::Request& request) {
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    return body.is_object() ? body : nlohmann::json::object();
  }
  static void reply(httplib::Response& response, const nlohmann::json& body) {
    response.set_content(body.dump(), "application/json");
  }

  void storeLocked(const std::string& email, const std::string& body, const std::string& device) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    clips_[email].push_back(
        {++lastSeq_, body, device, std::chrono::duration<double>(now).count()});
  }

  void account(const httplib::Request& request, httplib::Response& response, bool create) {
    const auto body = read(request);
    const std::string email = body.value("email", "");
    const std::string password = body.value("password", "");
    std::lock_guard lock(mutex_);
    if (email.find('@') == std::string::npos) {
      return reply(response, {{"ok", false}, {"error", "bad_email"}});
    }
    if (create) {
      if (passwords_.contains(email)) return reply(response, {{"ok", false}, {"error", "email_taken"}});
      passwords_[email] = password;
    } else if (!passwords_.contains(email) || passwords_[email] != password) {
      return reply(response, {{"ok", false}, {"error", "wrong"}});
    }
    const std::string token = "t" + std::to_string(++lastToken_);
    tokens_[token] = email;
    reply(response, {{"ok", true}, {"token", token}});
  }

  // Declared before the server, so the handlers' state outlives the server's threads.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  std::map<std::string, std::string> passwords_;
  std::map<std::string, std::string> tokens_;  // token → e-mail
  std::map<std::string, std::vector<StoredClip>> clips_;
  int64_t lastSeq_ = 0;
  int64_t lastToken_ = 0;
  int waitingPulls_ = 0;
  LoopbackServer server_;
};

}  // namespace torvik::test
