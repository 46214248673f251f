#include "MacApp/Settings/AppChannel.h"

namespace torvik {
namespace {

// What the app has before start-up connects it, and when the session bus is missing.
class NoChannel final : public AppChannel {
 public:
  void post(const ChannelUserInfo&) override {}
  uint64_t observeEvents(EventHandler) override { return 0; }
  uint64_t observeOpenPage(OpenPageHandler) override { return 0; }
  void unobserve(uint64_t) override {}
};

std::shared_ptr<AppChannel>& installed() {
  static std::shared_ptr<AppChannel> channel = std::make_shared<NoChannel>();
  return channel;
}

}  // namespace

const std::shared_ptr<AppChannel>& AppChannel::shared() { return installed(); }

void AppChannel::setShared(std::shared_ptr<AppChannel> channel) {
  installed() = channel ? std::move(channel) : std::make_shared<NoChannel>();
}

}  // namespace torvik
