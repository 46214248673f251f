#pragma once

#include <map>
#include <string>
#include <vector>

#include "MacApp/Settings/AppChannel.h"

namespace torvik::testing {

// A channel that keeps every command posted and lets a test deliver events and page requests as
// the input method (or another program) would. Main thread.
class RecordingChannel final : public AppChannel {
 public:
  void post(const ChannelUserInfo& userInfo) override { posted.push_back(userInfo); }
  uint64_t observeEvents(EventHandler handler) override {
    events_.emplace(next_, std::move(handler));
    return next_++;
  }
  uint64_t observeOpenPage(OpenPageHandler handler) override {
    openPages_.emplace(next_, std::move(handler));
    return next_++;
  }
  void unobserve(uint64_t handle) override {
    events_.erase(handle);
    openPages_.erase(handle);
  }

  void deliverEvent(std::string name, std::string message = {}) {
    const ChannelUserInfo info{{"event", std::move(name)}, {"message", std::move(message)}};
    for (auto& [handle, handler] : events_) handler(info);
  }
  void deliverOpenPage() {
    for (auto& [handle, handler] : openPages_) handler();
  }
  // The "cmd" of every command posted, in order.
  [[nodiscard]] std::vector<std::string> commandNames() const {
    std::vector<std::string> names;
    for (const auto& info : posted) {
      const auto it = info.find("cmd");
      names.push_back(it == info.end() ? std::string() : it->second);
    }
    return names;
  }
  [[nodiscard]] size_t observerCount() const { return events_.size() + openPages_.size(); }

  std::vector<ChannelUserInfo> posted;

 private:
  std::map<uint64_t, EventHandler> events_;
  std::map<uint64_t, OpenPageHandler> openPages_;
  uint64_t next_ = 1;
};

}  // namespace torvik::testing
