#include "MacIME/MacServices/AppEventSink.h"

#include <mutex>
#include <utility>

namespace torvik {
namespace {

class DroppingSink final : public AppEventSink {
 public:
  void post(std::string_view, std::string_view) override {}
};

struct Installed {
  std::mutex mutex;
  std::shared_ptr<AppEventSink> sink = std::make_shared<DroppingSink>();
};

Installed& installed() {
  static Installed* const state = new Installed();
  return *state;
}

}  // namespace

std::shared_ptr<AppEventSink> AppEventSink::shared() {
  auto& state = installed();
  std::lock_guard lock(state.mutex);
  return state.sink;
}

void AppEventSink::setShared(std::shared_ptr<AppEventSink> sink) {
  if (!sink) sink = std::make_shared<DroppingSink>();
  auto& state = installed();
  std::lock_guard lock(state.mutex);
  state.sink = std::move(sink);
}

}  // namespace torvik
