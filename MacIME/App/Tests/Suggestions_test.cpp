#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/Http.h"
#include "Foundation/Tests/LoopbackServer.h"
#include "IMECore/CloudSuggest/CloudSuggest.h"
#include "MacIME/App/StartUpSuggestions.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/InputController/Tests/ControllerFixture.h"
#include "MacIME/Panels/CandidateModel.h"

namespace torvik {
namespace {

// A loopback suggestion service and the real online suggestions over it, installed before the
// fixture's controller is made (its session takes the suggestions' cache then).
class SuggestionService {
 protected:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  SuggestionService() {
    service_.server().Post("/suggest", [this](const auto& q, auto& r) {
      ++asked_;
      answer(q, r);
    });
    service_.server().Get("/healthz",
                          [](const auto&, auto& r) { r.set_content("ok", "text/plain"); });
    service_.server().Get("/flush", [](const auto&, auto& r) { r.set_content("", "text/plain"); });
    service_.start();
    OnlineSuggestions::setShared(std::make_shared<CloudSuggestions>(suggest_));
  }
  ~SuggestionService() { OnlineSuggestions::setShared(nullptr); }

  // Waits until a request sent now has had its answer, so that what was sent before has reached
  // the service.
  void flush(platform::ManualRunLoop& loop) {
    bool answered = false;
    http_.dataTask({.url = service_.url("/flush")}, [&](platform::HttpResult) { answered = true; });
    test::runUntil(loop, [&] { return answered; });
  }

  // What reached the service, sorted: the warm-up and a query may arrive in either order.
  [[nodiscard]] std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : service_.received()) {
      if (r.path != "/flush") out.push_back(r.method + " " + r.path);
    }
    std::ranges::sort(out);
    return out;
  }

  std::atomic<int> asked_ = 0;
  // Set before the first key; answers every query with one suggestion.
  Handler answer = [](const auto&, auto& r) {
    r.set_content(R"({"items":[{"w":"你好吗","p":"ni hao"}]})", "application/json");
  };
  test::LoopbackServer service_;
  test::Gate& gate_ = service_.makeGate();
  platform::CurlHttpClient http_;
  std::shared_ptr<CloudSuggest> suggest_ =
      std::make_shared<CloudSuggest>(CloudSuggest::Environment{.http = &http_});
};

class SuggestionsTest : public SuggestionService, public test::ControllerTest {
 protected:
  // Types the letters, lets the composition rest past the request's debounce, and waits for what
  // the service's answer brings.
  void typeAndRest(std::string_view letters) {
    type(letters);
    settle();
    loop_.advanceBy(0.1);
  }
  [[nodiscard]] std::vector<std::string> barTexts() const {
    std::vector<std::string> texts;
    for (const auto& item : TorvikInputController::candidateModel().items()) {
      texts.push_back(item.text + (item.note ? "|" + *item.note : ""));
    }
    return texts;
  }
};

TEST_F(SuggestionsTest, AnswerJoinsTheCandidateBarSecond) {
  setSetting("cloudSuggestURL", service_.url("/suggest"));
  activate();
  platform::globalQueue().sync([] {});  // the field's sensitivity check
  loop_.runUntilIdle();
  typeAndRest("nihao");
  // The session takes it in on the engine worker, then the bar shows it.
  test::runUntil(loop_, [&] {
    const auto bar = barTexts();
    return bar.size() >= 2 && bar[1] == "你好吗|☁";
  });
  EXPECT_EQ(candidateTexts().at(1), "你好吗");
  EXPECT_EQ(paths(), (std::vector<std::string>{"GET /healthz", "POST /suggest"}));
  for (const auto& r : service_.received()) {
    if (r.method == "POST") {
      EXPECT_EQ(r.body, R"({"q":"nihao"})");
    }
  }

  // Cached: the same letters again ask nothing and show the suggestion with the first refresh.
  press(test::Keysym::escape);
  typeAndRest("nihao");
  EXPECT_EQ(candidateTexts().at(1), "你好吗");
  EXPECT_EQ(service_.received().size(), 2u);
}

TEST_F(SuggestionsTest, NothingIsSentWithoutAnAddressOrFromASensitiveField) {
  struct Case {
    std::string name;
    std::optional<std::string> address;  // a path on the loopback service
    bool password;
  };
  const Case cases[] = {
      {"no address", std::nullopt, false},
      {"an address that is neither https nor loopback", "http://192.0.2.1/suggest", false},
      {"a password field", "/suggest", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.address) {
      (void)settings().remove("cloudSuggestURL");
    } else {
      setSetting("cloudSuggestURL",
                 c.address->starts_with("/") ? service_.url(*c.address) : *c.address);
    }
    client_->setContentPurpose(imk::TextClient::ContentPurpose{c.password, false});
    activate();
    platform::globalQueue().sync([] {});
    loop_.runUntilIdle();
    typeAndRest("nihaoma");
    loop_.advanceBy(1);
    press(test::Keysym::escape);
    server_->deactivate(id_);
    flush(loop_);
    EXPECT_TRUE(paths().empty());
    EXPECT_EQ(indexOf("你好吗"), -1);
  }
}

TEST_F(SuggestionsTest, ASlowServiceHoldsNoKeyBack) {
  answer = [this](const auto&, auto& r) {
    if (gate_.wait())
      r.set_content(R"({"items":[{"w":"你好吗","p":"ni hao"}]})", "application/json");
  };
  setSetting("cloudSuggestURL", service_.url("/suggest"));
  activate();
  platform::globalQueue().sync([] {});
  loop_.runUntilIdle();
  typeAndRest("nihao");
  test::runUntil(loop_, [&] { return asked_ == 1; });
  // The query is out and unanswered: the next keys are composed and shown on the usual frame.
  type("ma");
  EXPECT_EQ(client_->markedText(), "ni'haoma");  // shown with the key itself
  settle();
  EXPECT_EQ(session().raw(), "nihaoma");
  EXPECT_FALSE(candidateTexts().empty());
  EXPECT_EQ(indexOf("你好吗"), -1);

  loop_.advanceBy(0.4);  // its budget runs out (and "nihaoma" goes out too)

  // Its late answer is kept for those letters and shows when they are typed again.
  gate_.open(2);
  test::runUntil(loop_, [&] { return suggest_->cached("nihao").has_value(); });
  press(test::Keysym::escape);
  type("nihao");
  settle();
  EXPECT_EQ(candidateTexts().at(1), "你好吗");
}

}  // namespace
}  // namespace torvik
