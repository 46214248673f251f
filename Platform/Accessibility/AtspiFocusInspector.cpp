#include "Accessibility/AtspiFocusInspector.h"

// clang-format off
#include <atspi/atspi.h>
#include <atspi/atspi-gmain.h>  // needs GLib and D-Bus types from the line above
// clang-format on

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvik::platform {
namespace {

using Answer = std::expected<FocusedField, FocusInspector::Failure>;
using Clock = std::chrono::steady_clock;

// libatspi's state is process-wide: one inspector at a time.
std::atomic<bool> gInspectorOpen{false};

std::chrono::milliseconds milliseconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return std::chrono::milliseconds(1);
  return std::chrono::milliseconds(static_cast<int64_t>(std::min(seconds, 3600.0) * 1000));
}

// One question from a caller; the caller may have given up waiting by the time it is answered.
struct Question {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<Answer> answer;
  bool abandoned = false;  // the caller stopped waiting: no need to ask the service any more

  [[nodiscard]] bool open() {
    std::lock_guard lock(mutex);
    return !answer && !abandoned;
  }

  void give(Answer value) {
    {
      std::lock_guard lock(mutex);
      if (answer) return;
      answer = std::move(value);
    }
    answered.notify_all();
  }
};

// A reference to a GObject of libatspi's, given up with the object.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ObjectRef = std::unique_ptr<AtspiAccessible, ObjectUnref>;

std::string takeString(gchar* text) {
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

// Requests to the service, each bounded by the time-out given to libatspi. libatspi reports most
// time-outs only as a missing value, so a request that brought nothing back after using up its
// whole time-out is taken to have run into it; after the first, nothing more is asked.
class Requests {
 public:
  explicit Requests(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  [[nodiscard]] bool timedOut() const { return timedOut_; }

  template <typename Call, typename IsEmpty>
  auto run(Call&& call, IsEmpty&& isEmpty) -> decltype(call()) {
    if (timedOut_) return {};
    const auto started = Clock::now();
    auto result = call();
    // A little slack for the difference between libdbus's reading of the clock and ours.
    const auto slack =
        std::min<std::chrono::milliseconds>(std::chrono::milliseconds(2), timeout_ / 2);
    if (isEmpty(result) && Clock::now() - started >= timeout_ - slack) {
      timedOut_ = true;
    }
    return result;
  }

  // A request through libatspi's usual form, whose GError adds nothing to the missing value.
  template <typename Read, typename IsEmpty>
  auto read(Read&& read, IsEmpty&& isEmpty) {
    return run(
        [&] {
          GError* error = nullptr;
          auto value = read(&error);
          g_clear_error(&error);
          return value;
        },
        isEmpty);
  }

  template <typename Read>
  std::string text(Read&& readText) {
    return read([&](GError** error) { return takeString(readText(error)); },
                [](const std::string& value) { return value.empty(); });
  }

 private:
  std::chrono::milliseconds timeout_;
  bool timedOut_ = false;
};

std::string roleName(AtspiRole role) {
  if (role == ATSPI_ROLE_PASSWORD_TEXT) return "secureText";
  if (role == ATSPI_ROLE_INVALID) return "";
  auto* type = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_ROLE));
  const GEnumValue* value = g_enum_get_value(type, static_cast<gint>(role));
  std::string name = value && value->value_nick ? value->value_nick : "";
  g_type_class_unref(type);
  return name;
}

std::string attribute(GHashTable* attributes, const char* key) {
  if (!attributes) return "";
  const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, key));
  return value ? value : "";
}

std::optional<Rect> rectOf(AtspiRect* box) {
  std::optional<Rect> rect;
  // Toolkits answer what they cannot place with an empty box.
  if (box && box->width > 0 && box->height > 0) {
    rect = Rect{{static_cast<double>(box->x), static_cast<double>(box->y)},
                {static_cast<double>(box->width), static_cast<double>(box->height)}};
  }
  g_free(box);
  return rect;
}

bool isValidUtf8(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) != FALSE;
}

}  // namespace

// Everything here is used on the inspector's thread only, apart from `context`, which callers
// post their questions to.
struct AtspiFocusInspector::Loop {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::chrono::milliseconds requestTimeout{100};
  std::chrono::milliseconds writeTimeout{1000};
  AtspiEventListener* listener = nullptr;
  AtspiAccessible* focused = nullptr;  // a reference of ours, or null
  // Questions that arrived while no element was known to have the focus; each waits one request
  // time-out for a focus event.
  std::vector<std::shared_ptr<Question>> waiting;

  ~Loop() {
    if (focused) g_object_unref(focused);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  // libatspi bounds every request alike; writes get their own, longer bound while they run.
  class Writing {
   public:
    explicit Writing(const Loop& loop) : loop_(loop) {
      atspi_set_timeout(static_cast<gint>(loop_.writeTimeout.count()), 0);
    }
    ~Writing() { atspi_set_timeout(static_cast<gint>(loop_.requestTimeout.count()), 0); }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

   private:
    const Loop& loop_;
  };

  // libatspi talks to an application that offers a connection of its own (GTK's bridge does) over
  // that connection, and hands it to the default main context, which is the Qt thread's in a Qt
  // program. Each element this inspector asks about has its application's connection moved to
  // the inspector's context, so that its replies are read here; only those that arrive before
  // the first question about the application can be read on the other thread.
  void keepApplicationHere(AtspiAccessible* element) const {
    AtspiApplication* application = ATSPI_OBJECT(element)->app;
    if (application && application->bus) {
      atspi_dbus_connection_setup_with_g_main(application->bus, context);
    }
  }

  static void onFocusEvent(AtspiEvent* event, void* data) {
    auto* self = static_cast<Loop*>(data);
    if (event->source) {
      self->keepApplicationHere(event->source);
      if (event->detail1 != 0) {
        if (self->focused) g_object_unref(self->focused);
        self->focused = static_cast<AtspiAccessible*>(g_object_ref(event->source));
        const ObjectRef field(g_object_ref(self->focused));
        for (auto& question : std::exchange(self->waiting, {})) {
          if (question->open()) question->give(self->describe(field.get()));
        }
      } else if (event->source == self->focused) {
        g_object_unref(self->focused);
        self->focused = nullptr;
      }
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
  }

  void ask(const std::shared_ptr<Question>& question) {
    if (!question->open()) return;
    // libatspi hands over events that arrive during a request at its end, so `focused` may change
    // under a request: each round holds the element it asks about.
    while (focused) {
      const ObjectRef field(g_object_ref(focused));
      keepApplicationHere(field.get());
      enum class Focus { kept, lost, unknown };
      Requests requests(requestTimeout);
      const Focus focus = requests.run(
          [&] {
            AtspiStateSet* states = atspi_accessible_get_state_set(field.get());
            if (!states) return Focus::unknown;
            const bool kept = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED) &&
                              !atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT);
            g_object_unref(states);
            return kept ? Focus::kept : Focus::lost;
          },
          // libatspi answers a request that ran out of time with a defunct state set.
          [](Focus value) { return value != Focus::kept; });
      if (requests.timedOut()) return question->give(std::unexpected(Failure::timedOut));
      if (focus == Focus::kept) return question->give(describe(field.get()));
      // A request that failed outright says nothing about where the focus went: keep following
      // the element.
      if (focus == Focus::unknown) return question->give(std::unexpected(Failure::noFocus));
      if (focused == field.get()) {
        g_object_unref(focused);
        focused = nullptr;
      }
    }
    // The focus event of a field just focused may still be on its way: wait for it a little.
    waiting.push_back(question);
    GSource* timer = g_timeout_source_new(static_cast<guint>(requestTimeout.count()));
    auto* pending = new std::weak_ptr<Question>(question);
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
          if (auto question = static_cast<std::weak_ptr<Question>*>(data)->lock()) {
            question->give(std::unexpected(Failure::noFocus));
          }
          return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) { delete static_cast<std::weak_ptr<Question>*>(data); });
    g_source_attach(timer, context);
    g_source_unref(timer);
    std::erase_if(waiting, [](const auto& q) { return !q->open(); });
  }

  // A toolkit's bridge sends events only for what it knows someone listens to, and learns that
  // after it starts: a window that focuses a field as it opens sends no focus event. Where no
  // event told of the focus, it is looked for in the windows, bounded in elements and time, so
  // that an unanswering application cannot hold the question up.
  static constexpr int kSearchLimit = 400;
  static constexpr std::chrono::milliseconds kSearchBudget{300};

  void findFocusedInWindows() {
    if (focused) return;
    const auto deadline = Clock::now() + kSearchBudget;
    auto states = [&](AtspiAccessible* element) {
      AtspiStateSet* set = atspi_accessible_get_state_set(element);
      std::pair<bool, bool> result{false, false};  // focused, active or showing
      if (set) {
        result.first = atspi_state_set_contains(set, ATSPI_STATE_FOCUSED) &&
                       !atspi_state_set_contains(set, ATSPI_STATE_DEFUNCT);
        result.second = atspi_state_set_contains(set, ATSPI_STATE_ACTIVE) ||
                        atspi_state_set_contains(set, ATSPI_STATE_SHOWING);
        g_object_unref(set);
      }
      return result;
    };
    auto children = [&](AtspiAccessible* element) {
      std::vector<ObjectRef> found;
      // One application that does not answer costs its own requests, not the others'.
      Requests requests(requestTimeout);
      const gint count = requests.read(
          [&](GError** error) { return atspi_accessible_get_child_count(element, error); },
          [](gint value) { return value <= 0; });
      for (gint i = 0; i < std::min(count, gint{kSearchLimit}) && Clock::now() <= deadline; ++i) {
        GError* error = nullptr;
        AtspiAccessible* child = atspi_accessible_get_child_at_index(element, i, &error);
        g_clear_error(&error);
        if (child) found.emplace_back(child);
      }
      return found;
    };
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return;
    const ObjectRef root(desktop);
    std::vector<ObjectRef> queue;
    for (auto& application : children(root.get())) {
      if (Clock::now() > deadline) return;
      keepApplicationHere(application.get());
      for (auto& window : children(application.get())) queue.push_back(std::move(window));
    }
    int visited = 0;
    for (size_t next = 0; next < queue.size() && visited < kSearchLimit; ++next, ++visited) {
      if (Clock::now() > deadline) return;
      AtspiAccessible* element = queue[next].get();
      const auto [isFocused, shown] = states(element);
      if (isFocused) {
        focused = static_cast<AtspiAccessible*>(g_object_ref(element));
        return;
      }
      if (!shown) continue;
      for (auto& child : children(element)) queue.push_back(std::move(child));
    }
  }

  // The focused element when it is a focused, editable field that is not a password field,
  // with its application's replies read here; null otherwise.
  ObjectRef editableField() const {
    if (!focused) return nullptr;
    ObjectRef field(static_cast<AtspiAccessible*>(g_object_ref(focused)));
    keepApplicationHere(field.get());
    Requests requests(requestTimeout);
    const bool editable = requests.run(
        [&] {
          AtspiStateSet* states = atspi_accessible_get_state_set(field.get());
          if (!states) return false;
          const bool yes = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED) &&
                           atspi_state_set_contains(states, ATSPI_STATE_EDITABLE) &&
                           !atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT);
          g_object_unref(states);
          return yes;
        },
        [](bool value) { return !value; });
    if (!editable) return nullptr;
    const AtspiRole role =
        requests.read([&](GError** error) { return atspi_accessible_get_role(field.get(), error); },
                      [](AtspiRole value) { return value == ATSPI_ROLE_INVALID; });
    if (role == ATSPI_ROLE_PASSWORD_TEXT || role == ATSPI_ROLE_INVALID) return nullptr;
    return field;
  }

  // Longer texts are not offered: what reads them needs the few thousand characters before the
  // caret at most, and each read crosses to the application.
  static constexpr gint kTextLimit = 20000;

  std::optional<FocusedText> editableText() const {
    const ObjectRef field = editableField();
    if (!field) return std::nullopt;
    AtspiText* text = atspi_accessible_get_text_iface(field.get());
    if (!text) return std::nullopt;
    Requests requests(requestTimeout);
    std::optional<FocusedText> result;
    const gint count =
        requests.read([&](GError** error) { return atspi_text_get_character_count(text, error); },
                      [](gint value) { return value <= 0; });
    if (count >= 0 && count <= kTextLimit && !requests.timedOut()) {
      FocusedText read;
      GError* error = nullptr;
      gchar* content = count > 0 ? atspi_text_get_text(text, 0, count, &error) : g_strdup("");
      const bool failed = error != nullptr || content == nullptr;
      g_clear_error(&error);
      read.text = takeString(content);
      const gint caret = atspi_text_get_caret_offset(text, &error);
      const bool noCaret = error != nullptr || caret < 0 || caret > count;
      g_clear_error(&error);
      read.caret = read.selectionStart = read.selectionEnd = caret;
      if (AtspiRange* range = atspi_text_get_selection(text, 0, &error);
          range && range->start_offset >= 0 && range->start_offset < range->end_offset &&
          range->end_offset <= count) {
        read.selectionStart = range->start_offset;
        read.selectionEnd = range->end_offset;
        g_free(range);
      } else {
        g_free(range);
      }
      g_clear_error(&error);
      read.pid = static_cast<int32_t>(atspi_accessible_get_process_id(field.get(), &error));
      g_clear_error(&error);
      if (!failed && !noCaret) result = std::move(read);
    }
    g_object_unref(text);
    return result;
  }

  bool replaceText(gint from, gint to, const std::string& inserted) const {
    const ObjectRef field = editableField();
    if (!field) return false;
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(field.get());
    AtspiText* text = atspi_accessible_get_text_iface(field.get());
    bool done = false;
    GError* error = nullptr;
    auto whole = [&]() -> std::optional<std::string> {
      const gint count = atspi_text_get_character_count(text, &error);
      g_clear_error(&error);
      if (count < 0 || count > kTextLimit) return std::nullopt;
      gchar* content = count > 0 ? atspi_text_get_text(text, 0, count, &error) : g_strdup("");
      const bool failed = error != nullptr || content == nullptr;
      g_clear_error(&error);
      std::string result = takeString(content);
      if (failed) return std::nullopt;
      return result;
    };
    const std::optional<std::string> before = editable && text ? whole() : std::nullopt;
    const auto count = before ? static_cast<gint>(g_utf8_strlen(before->c_str(), -1)) : -1;
    if (before && to <= count) {
      const char* start = before->c_str();
      const auto fromByte = static_cast<size_t>(g_utf8_offset_to_pointer(start, from) - start);
      const auto toByte = static_cast<size_t>(g_utf8_offset_to_pointer(start, to) - start);
      const std::string expected = before->substr(0, fromByte) + inserted + before->substr(toByte);
      {
        const Writing writing(*this);
        done = from == to || atspi_editable_text_delete_text(editable, from, to, &error);
        g_clear_error(&error);
        if (done && !inserted.empty()) {
          done = atspi_editable_text_insert_text(editable, from, inserted.c_str(),
                                                 static_cast<gint>(inserted.size()), &error);
          g_clear_error(&error);
        }
      }
      // What counts is what the field holds: a write whose answer ran out of time may still have
      // been made, and then must not be made again by whoever falls back on another way.
      const std::optional<std::string> after = whole();
      if (after == expected) {
        done = true;
      } else if (done) {
        // Some toolkits' insertion drops what follows it (Qt's line edit): the field is given the
        // whole intended text.
        const Writing writing(*this);
        static_cast<void>(
            atspi_editable_text_set_text_contents(editable, expected.c_str(), &error));
        g_clear_error(&error);
        done = whole() == expected;
      }
      if (done) {
        const auto length = static_cast<gint>(g_utf8_strlen(inserted.c_str(), -1));
        static_cast<void>(atspi_text_set_caret_offset(text, from + length, &error));
        g_clear_error(&error);
      }
    }
    if (editable) g_object_unref(editable);
    if (text) g_object_unref(text);
    return done;
  }

  Answer describe(AtspiAccessible* field) const {
    Requests requests(requestTimeout);
    FocusedField result;
    const AtspiRole role =
        requests.read([&](GError** error) { return atspi_accessible_get_role(field, error); },
                      [](AtspiRole value) { return value == ATSPI_ROLE_INVALID; });
    result.role = roleName(role);

    GHashTable* attributes =
        requests.read([&](GError** error) { return atspi_accessible_get_attributes(field, error); },
                      [](GHashTable* value) { return !value || g_hash_table_size(value) == 0; });
    const std::string placeholder = attribute(attributes, "placeholder-text");
    const std::string elementId = attribute(attributes, "id");
    if (attributes) g_hash_table_unref(attributes);

    std::vector<std::string> hints = {
        placeholder,
        requests.text([&](GError** error) { return atspi_accessible_get_name(field, error); }),
        requests.text(
            [&](GError** error) { return atspi_accessible_get_description(field, error); }),
        requests.text(
            [&](GError** error) { return atspi_accessible_get_accessible_id(field, error); }),
        elementId,
    };

    GArray* relations = requests.read(
        [&](GError** error) { return atspi_accessible_get_relation_set(field, error); },
        [](GArray* value) { return !value || value->len == 0; });
    for (guint i = 0; relations && i < relations->len; ++i) {
      AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
      if (atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY) {
        for (gint t = 0; t < atspi_relation_get_n_targets(relation); ++t) {
          AtspiAccessible* label = atspi_relation_get_target(relation, t);
          if (!label) continue;
          hints.push_back(requests.text(
              [&](GError** error) { return atspi_accessible_get_name(label, error); }));
          g_object_unref(label);
        }
      }
      g_object_unref(relation);
    }
    if (relations) g_array_free(relations, TRUE);

    if (requests.timedOut()) return std::unexpected(Failure::timedOut);
    std::erase(hints, std::string());
    result.hints = std::move(hints);
    return result;
  }
};

std::unique_ptr<AtspiFocusInspector> AtspiFocusInspector::open(Options options) {
  if (gInspectorOpen.exchange(true)) return nullptr;
  std::unique_ptr<AtspiFocusInspector> inspector(new AtspiFocusInspector(options));
  std::unique_lock lock(inspector->mutex_);
  inspector->changed_.wait_for(lock, milliseconds(options.connectTimeout),
                               [&] { return inspector->state_ != State::connecting; });
  if (inspector->state_ == State::failed) {
    lock.unlock();
    return nullptr;
  }
  return inspector;
}

AtspiFocusInspector::AtspiFocusInspector(Options options)
    : options_(options), loop_(std::make_unique<Loop>()) {
  loop_->requestTimeout = milliseconds(options.requestTimeout);
  loop_->writeTimeout = milliseconds(options.writeTimeout);
  thread_ = std::thread([this] { run(); });
}

AtspiFocusInspector::~AtspiFocusInspector() {
  g_main_context_invoke(
      loop_->context,
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop_->loop);
  if (thread_.joinable()) thread_.join();
  loop_.reset();
  gInspectorOpen = false;
}

void AtspiFocusInspector::setState(State state) {
  {
    std::lock_guard lock(mutex_);
    state_ = state;
  }
  changed_.notify_all();
}

void AtspiFocusInspector::run() {
  Loop& loop = *loop_;
  g_main_context_push_thread_default(loop.context);
  // Looking up the bus first means a desktop without one costs nothing more; libatspi would
  // abort the process on a later call without a bus.
  DBusConnection* bus = atspi_get_a11y_bus();
  bool initialised = false;
  bool connected = false;
  if (bus) {
    // libatspi hands its connection to the default main context, which is the Qt thread's in a Qt
    // program; move it to ours before and after the set-up, so that nothing of libatspi's runs
    // on another thread.
    atspi_set_main_context(loop.context);
    initialised = atspi_init() == 0;
    if (initialised) {
      atspi_dbus_connection_setup_with_g_main(bus, loop.context);
      // No start-up grace for newly seen applications: every request is bounded alike.
      atspi_set_timeout(static_cast<gint>(loop.requestTimeout.count()), 0);
      loop.listener = atspi_event_listener_new(&Loop::onFocusEvent, &loop, nullptr);
      GError* error = nullptr;
      connected =
          atspi_event_listener_register(loop.listener, "object:state-changed:focused", &error);
      g_clear_error(&error);
    }
  }
  if (!connected) {
    if (loop.listener) g_object_unref(loop.listener);
    loop.listener = nullptr;
    if (initialised) atspi_exit();
    g_main_context_pop_thread_default(loop.context);
    setState(State::failed);
    return;
  }
  setState(State::connected);
  g_main_loop_run(loop.loop);

  for (auto& question : std::exchange(loop.waiting, {})) {
    question->give(std::unexpected(Failure::noFocus));
  }
  atspi_event_listener_deregister(loop.listener, "object:state-changed:focused", nullptr);
  g_object_unref(loop.listener);
  loop.listener = nullptr;
  if (loop.focused) g_object_unref(loop.focused);
  loop.focused = nullptr;
  atspi_exit();
  g_main_context_pop_thread_default(loop.context);
}

std::expected<FocusedField, FocusInspector::Failure> AtspiFocusInspector::focusedField() {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::connected) return std::unexpected(Failure::notTrusted);
  }
  auto question = std::make_shared<Question>();
  struct Posted {
    Loop* loop;
    std::shared_ptr<Question> question;
  };
  // Below the priority of libatspi's own event handling, so a focus event that has already
  // arrived is taken in before the question is answered.
  g_main_context_invoke_full(
      loop_->context, G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        auto* posted = static_cast<Posted*>(data);
        posted->loop->ask(posted->question);
        return G_SOURCE_REMOVE;
      },
      new Posted{loop_.get(), question}, [](gpointer data) { delete static_cast<Posted*>(data); });
  std::unique_lock lock(question->mutex);
  if (!question->answered.wait_for(lock, milliseconds(options_.answerTimeout),
                                   [&] { return question->answer.has_value(); })) {
    question->abandoned = true;
    return std::unexpected(Failure::timedOut);
  }
  return *question->answer;
}

template <typename T, typename Work>
std::optional<T> AtspiFocusInspector::onLoop(Work work, double waitSeconds) {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::connected) return std::nullopt;
  }
  struct Answer {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<T> value;
    bool abandoned = false;
  };
  struct Posted {
    Loop* loop;
    std::shared_ptr<Answer> answer;
    Work work;
  };
  auto answer = std::make_shared<Answer>();
  g_main_context_invoke_full(
      loop_->context, G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        auto* posted = static_cast<Posted*>(data);
        {
          // A caller that gave up must not find the field changed later behind its back.
          std::lock_guard lock(posted->answer->mutex);
          if (posted->answer->abandoned) return G_SOURCE_REMOVE;
        }
        T value = posted->work(*posted->loop);
        {
          std::lock_guard lock(posted->answer->mutex);
          posted->answer->value = std::move(value);
        }
        posted->answer->answered.notify_all();
        return G_SOURCE_REMOVE;
      },
      new Posted{loop_.get(), answer, std::move(work)},
      [](gpointer data) { delete static_cast<Posted*>(data); });
  std::unique_lock lock(answer->mutex);
  if (!answer->answered.wait_for(lock, milliseconds(waitSeconds),
                                 [&] { return answer->value.has_value(); })) {
    answer->abandoned = true;
    return std::nullopt;
  }
  return std::move(answer->value);
}

std::optional<Rect> AtspiFocusInspector::characterExtents(int64_t offset) {
  if (offset < 0 || offset > INT32_MAX) return std::nullopt;
  auto rect = onLoop<std::optional<Rect>>([offset](Loop& loop) -> std::optional<Rect> {
    AtspiAccessible* focused = loop.focused;
    if (!focused) return std::nullopt;
    const ObjectRef field(g_object_ref(focused));
    loop.keepApplicationHere(field.get());
    AtspiText* text = atspi_accessible_get_text_iface(field.get());
    if (!text) return std::nullopt;
    GError* error = nullptr;
    AtspiRect* box = atspi_text_get_character_extents(text, static_cast<gint>(offset),
                                                      ATSPI_COORD_TYPE_SCREEN, &error);
    g_clear_error(&error);
    std::optional<Rect> found;
    // Toolkits answer an offset they cannot place with an empty box.
    if (box && box->width > 0 && box->height > 0) {
      found = Rect{{static_cast<double>(box->x), static_cast<double>(box->y)},
                   {static_cast<double>(box->width), static_cast<double>(box->height)}};
    }
    g_free(box);
    g_object_unref(text);
    return found;
  });
  return rect ? *rect : std::nullopt;
}

std::optional<FocusedText> AtspiFocusInspector::focusedText() {
  auto text = onLoop<std::optional<FocusedText>>([](Loop& loop) { return loop.editableText(); });
  return text ? *text : std::nullopt;
}

bool AtspiFocusInspector::replaceFocusedText(int64_t from, int64_t to, std::string_view text) {
  if (from < 0 || to < from || to > INT32_MAX || text.size() > INT32_MAX) return false;
  const std::string inserted(text);
  return onLoopWriting<bool>([from, to, inserted](Loop& loop) {
           return loop.replaceText(static_cast<gint>(from), static_cast<gint>(to), inserted);
         })
      .value_or(false);
}

std::optional<FocusPlace> AtspiFocusInspector::focusPlace() {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::connected) return std::nullopt;
  }
  struct Place {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<std::optional<FocusPlace>> answer;
  };
  struct Posted {
    Loop* loop;
    std::shared_ptr<Place> place;
  };
  auto place = std::make_shared<Place>();
  g_main_context_invoke_full(
      loop_->context, G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        auto* posted = static_cast<Posted*>(data);
        std::optional<FocusPlace> result;
        if (AtspiAccessible* focused = posted->loop->focused) {
          const ObjectRef field(g_object_ref(focused));
          posted->loop->keepApplicationHere(field.get());
          FocusPlace found;
          GError* error = nullptr;
          const guint pid = atspi_accessible_get_process_id(field.get(), &error);
          if (error == nullptr && pid > 0) found.pid = static_cast<int64_t>(pid);
          g_clear_error(&error);
          if (AtspiComponent* component = atspi_accessible_get_component_iface(field.get())) {
            AtspiRect* box =
                atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
            g_clear_error(&error);
            if (box && box->width > 0 && box->height > 0) {
              found.frame =
                  Rect{{static_cast<double>(box->x), static_cast<double>(box->y)},
                       {static_cast<double>(box->width), static_cast<double>(box->height)}};
            }
            g_free(box);
            g_object_unref(component);
          }
          result = found;
        }
        {
          std::lock_guard lock(posted->place->mutex);
          posted->place->answer = result;
        }
        posted->place->answered.notify_all();
        return G_SOURCE_REMOVE;
      },
      new Posted{loop_.get(), place}, [](gpointer data) { delete static_cast<Posted*>(data); });
  std::unique_lock lock(place->mutex);
  if (!place->answered.wait_for(lock, milliseconds(options_.answerTimeout),
                                [&] { return place->answer.has_value(); })) {
    return std::nullopt;
  }
  return *place->answer;
}

std::expected<FocusedSelection, FocusInspector::Failure> AtspiFocusInspector::focusedSelection(
    int64_t maxCharacters) {
  using Result = std::expected<FocusedSelection, Failure>;
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::connected) return std::unexpected(Failure::notTrusted);
  }
  const gint limit = static_cast<gint>(std::clamp<int64_t>(maxCharacters, 0, INT32_MAX));
  auto answer = onLoop<Result>([limit](Loop& loop) -> Result {
    loop.findFocusedInWindows();
    if (!loop.focused) return std::unexpected(Failure::noFocus);
    const ObjectRef field(g_object_ref(loop.focused));
    loop.keepApplicationHere(field.get());
    Requests requests(loop.requestTimeout);
    FocusedSelection result;
    result.role = roleName(
        requests.read([&](GError** error) { return atspi_accessible_get_role(field.get(), error); },
                      [](AtspiRole value) { return value == ATSPI_ROLE_INVALID; }));
    const guint pid = requests.read(
        [&](GError** error) { return atspi_accessible_get_process_id(field.get(), error); },
        [](guint value) { return value == 0; });
    if (pid != 0) result.pid = static_cast<int32_t>(pid);
    if (AtspiStateSet* states = atspi_accessible_get_state_set(field.get())) {
      result.editable = atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
      g_object_unref(states);
    }
    if (AtspiComponent* component = atspi_accessible_get_component_iface(field.get())) {
      result.frame = requests.read(
          [&](GError** error) {
            return rectOf(atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, error));
          },
          [](const std::optional<Rect>& value) { return !value; });
      g_object_unref(component);
    }
    if (AtspiText* text = atspi_accessible_get_text_iface(field.get())) {
      const gint count =
          requests.read([&](GError** error) { return atspi_text_get_n_selections(text, error); },
                        [](gint value) { return value <= 0; });
      AtspiRange* range =
          count > 0 ? requests.read(
                          [&](GError** error) { return atspi_text_get_selection(text, 0, error); },
                          [](AtspiRange* value) { return value == nullptr; })
                    : nullptr;
      if (range && range->end_offset > range->start_offset) {
        const gint start = range->start_offset;
        const gint end = range->end_offset;
        if (end - start > limit) {
          result.tooLong = true;
        } else {
          std::string selected = requests.text(
              [&](GError** error) { return atspi_text_get_text(text, start, end, error); });
          if (!selected.empty() && isValidUtf8(selected)) result.selectedText = std::move(selected);
        }
        result.selectionBounds = requests.read(
            [&](GError** error) {
              return rectOf(
                  atspi_text_get_range_extents(text, start, end, ATSPI_COORD_TYPE_SCREEN, error));
            },
            [](const std::optional<Rect>& value) { return !value; });
      }
      g_free(range);
      g_object_unref(text);
    }
    if (requests.timedOut() && !result.selectedText) return std::unexpected(Failure::timedOut);
    return result;
  });
  if (!answer) return std::unexpected(Failure::timedOut);
  return *answer;
}

std::optional<bool> AtspiFocusInspector::replaceSelectedText(std::string_view expected,
                                                             std::string_view replacement) {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::connected) return std::nullopt;
  }
  auto answer = onLoopWriting<std::optional<bool>>(
      [expected = std::string(expected),
       replacement = std::string(replacement)](Loop& loop) -> std::optional<bool> {
        // The field's focus event may never have come (see findFocusedInWindows), and a
        // replacement asked for with none known would otherwise leave the user's text as it was.
        loop.findFocusedInWindows();
        if (!loop.focused) return std::nullopt;
        const ObjectRef field(g_object_ref(loop.focused));
        loop.keepApplicationHere(field.get());
        AtspiText* text = atspi_accessible_get_text_iface(field.get());
        if (!text) return std::nullopt;
        struct Unref {
          gpointer object;
          ~Unref() { g_object_unref(object); }
        };
        const Unref textRef{text};
        Requests requests(loop.requestTimeout);
        const gint count =
            requests.read([&](GError** error) { return atspi_text_get_n_selections(text, error); },
                          [](gint value) { return value <= 0; });
        AtspiRange* range =
            count > 0
                ? requests.read(
                      [&](GError** error) { return atspi_text_get_selection(text, 0, error); },
                      [](AtspiRange* value) { return value == nullptr; })
                : nullptr;
        // An editable field that answers with a bare caret has lost the selection the caller
        // expects (the user moved the caret meanwhile): that is another text, the empty one, and
        // a paste would only put the replacement beside the original.
        const auto atCaret = [&]() -> std::optional<bool> {
          const gint caret = requests.read(
              [&](GError** error) { return atspi_text_get_caret_offset(text, error); },
              [](gint value) { return value < 0; });
          if (caret < 0 || requests.timedOut() || !loop.editableField()) return std::nullopt;
          return false;
        };
        if (count == 0 && !requests.timedOut()) return atCaret();
        if (!range) return std::nullopt;
        const gint start = range->start_offset;
        const gint end = range->end_offset;
        g_free(range);
        if (end <= start) return atCaret();
        const std::string selected = requests.text(
            [&](GError** error) { return atspi_text_get_text(text, start, end, error); });
        if (selected.empty() || !isValidUtf8(selected)) return std::nullopt;
        constexpr std::string_view kSpace = " \t\r\n\v\f";
        const size_t first = selected.find_first_not_of(kSpace);
        const size_t last = selected.find_last_not_of(kSpace);
        const std::string trimmed =
            first == std::string::npos ? std::string() : selected.substr(first, last - first + 1);
        if (trimmed != expected) return false;

        // A focused field short enough to be read whole is written as any of its replacements
        // is: that also mends an insertion that drops what follows it (Qt's line edit), which
        // would otherwise lose the text after the selection.
        const gint length = requests.read(
            [&](GError** error) { return atspi_text_get_character_count(text, error); },
            [](gint value) { return value < 0; });
        if (end <= length && length <= Loop::kTextLimit && loop.editableField()) {
          return loop.replaceText(start, end, replacement) ? std::optional<bool>(true)
                                                           : std::nullopt;
        }
        AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(field.get());
        if (!editable) return std::nullopt;
        const Unref editableRef{editable};
        GError* error = nullptr;
        {
          const Loop::Writing writing(loop);
          const bool deleted = atspi_editable_text_delete_text(editable, start, end, &error);
          g_clear_error(&error);
          // Whether the insertion answered in time or not, the field's text says if it was made.
          if (deleted) {
            static_cast<void>(atspi_editable_text_insert_text(
                editable, start, replacement.c_str(), static_cast<gint>(replacement.size()),
                &error));
            g_clear_error(&error);
          }
        }
        const auto written = static_cast<gint>(
            g_utf8_strlen(replacement.data(), static_cast<gssize>(replacement.size())));
        const std::string now = requests.text([&](GError** readError) {
          return atspi_text_get_text(text, start, start + written, readError);
        });
        if (now != replacement) return std::nullopt;
        return true;
      });
  return answer ? *answer : std::nullopt;
}

}  // namespace torvik::platform
