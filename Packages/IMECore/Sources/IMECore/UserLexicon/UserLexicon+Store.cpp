#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <expected>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Foundation/AtomicFile.h"
#include "Foundation/Logger.h"
#include "Foundation/RegularFile.h"
#include "IMECore/UserLexicon/JSONValues.h"
#include "IMECore/UserLexicon/UserLexicon+Internal.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

using userlexicon::json::integerValue;
using userlexicon::json::Json;
using userlexicon::json::member;
using OrderedJson = nlohmann::ordered_json;
using platform::Private;
using platform::Public;

// Far above any real lexicon (about 80 bytes an item at the cap) or journal; a larger file is
// treated as unreadable rather than read into memory.
constexpr int64_t kMaxLexiconBytes = int64_t{1} << 30;
constexpr int64_t kMaxJournalBytes = int64_t{64} << 20;
// Names tried for one unreadable file before giving up.
constexpr int kMaxSetAsideNames = 1000;

platform::Logger logger() { return platform::Logger("userlexicon"); }

// ---- Files -------------------------------------------------------------------------------------

// The whole regular file at `path`; never waits on a FIFO or device planted at the path.
std::expected<std::string, platform::RegularFile::Error> readWholeFile(
    const std::filesystem::path& path, int64_t limit) {
  return platform::RegularFile::read(path, {.maxBytes = static_cast<uint64_t>(limit)});
}

// `seconds` since 1970 as yyyyMMdd-HHmmss in UTC; times outside years 1970 to 9999 are clamped.
std::string utcStamp(double seconds) {
  constexpr double kLatest = 253402300799;  // 9999-12-31 23:59:59
  const double clamped = std::isnan(seconds) ? 0 : std::clamp(seconds, 0.0, kLatest);
  const auto whole = static_cast<std::time_t>(userlexicon::truncatedToInt64(clamped));
  std::tm parts{};
  if (::gmtime_r(&whole, &parts) == nullptr) return "19700101-000000";
  char text[32];
  const size_t length = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
  return length == 0 ? std::string("19700101-000000") : std::string(text, length);
}

// ---- Decoding ----------------------------------------------------------------------------------

// Where the members of the keyed tables stood in the text. The decoded object type keeps its
// members sorted, so the text's order is noted as the parser meets the keys; at a key met twice
// the parser keeps the last value, and the order list keeps the first place.
struct MemberOrder {
  std::string rootKey;    // the root member being parsed
  std::string firstWord;  // the member of "bigrams" being parsed
  std::vector<std::string> choiceKeys;
  std::vector<std::string> firstWords;
  std::unordered_map<std::string, std::vector<std::string>> nextWords;

  // Depth counts the open objects and arrays: root members come at 1, members of "choices" and
  // "bigrams" at 2, members of one first word's table at 3.
  void noteKey(size_t depth, const std::string& key) {
    if (depth == 1) {
      rootKey = key;
      // A root member met twice keeps its last value, so its order starts over.
      if (key == "choices") choiceKeys.clear();
      if (key == "bigrams") {
        firstWords.clear();
        nextWords.clear();
      }
    } else if (depth == 2 && rootKey == "choices") {
      choiceKeys.push_back(key);
    } else if (depth == 2 && rootKey == "bigrams") {
      firstWords.push_back(key);
      firstWord = key;
      nextWords[key].clear();
    } else if (depth == 3 && rootKey == "bigrams") {
      nextWords[firstWord].push_back(key);
    }
  }
};

// Builds the document while noting the order of keys. The library's own callback parser would do
// the noting too, but it rescans the enclosing array at the end of every object, which makes a
// file of n items cost n^2; this handler does constant work per event. A key met twice in one
// object keeps its last value, as the library's parser does.
class OrderNotingBuilder final : public nlohmann::json_sax<Json> {
 public:
  OrderNotingBuilder(Json& root, MemberOrder& order) : root_(root), order_(order) {}

  bool null() override { return place(nullptr); }
  bool boolean(bool value) override { return place(value); }
  bool number_integer(number_integer_t value) override { return place(value); }
  bool number_unsigned(number_unsigned_t value) override { return place(value); }
  bool number_float(number_float_t value, const string_t&) override { return place(value); }
  bool string(string_t& value) override { return place(std::move(value)); }
  bool binary(binary_t& value) override { return place(Json::binary(std::move(value))); }
  bool start_object(size_t) override { return open(Json::value_t::object); }
  bool key(string_t& key) override {
    order_.noteKey(open_.size(), key);
    member_ = &(*open_.back())[key];
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(size_t) override { return open(Json::value_t::array); }
  bool end_array() override { return close(); }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  template <typename Value>
  Json* put(Value&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.emplace_back(std::forward<Value>(value));
      return &container.back();
    }
    *member_ = Json(std::forward<Value>(value));
    return member_;
  }
  template <typename Value>
  bool place(Value&& value) {
    put(std::forward<Value>(value));
    return true;
  }
  bool open(Json::value_t type) {
    open_.push_back(put(type));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  MemberOrder& order_;
  std::vector<Json*> open_;  // the objects and arrays not yet closed, innermost last
  Json* member_ = nullptr;   // the member whose key was read last
};

// Parses `json` into `root`, noting the order of keys; false when it is not JSON.
bool parseNotingOrder(std::string_view json, Json& root, MemberOrder& order) {
  try {
    OrderNotingBuilder builder(root, order);
    return Json::sax_parse(json, &builder);
  } catch (const Json::exception& error) {
    logger().error("cannot decode a user lexicon record: {}", Public(error.what()));
    return false;
  }
}

// The four hexadecimal digits at `at` as a number; none when they are not there.
std::optional<unsigned> hexUnit(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

// A text in which the two faults that JSON's grammar cannot step over, though they spoil only
// the one value that holds them, are mended: a number beyond the range of a double (1e400)
// becomes null, and a \u escape of half a surrogate pair becomes \ufffd. The entries that held
// them then fail their own checks and are left out alone, instead of the whole file.
struct MendedText {
  std::string text;
  bool escapesReplaced = false;  // some text now holds U+FFFD
};

// None when `json` holds neither fault.
std::optional<MendedText> mendedValues(std::string_view json) {
  MendedText mended;
  bool changed = false;
  size_t copied = 0;  // json[copied, i) is still to be appended
  const auto replace = [&](size_t from, size_t to, std::string_view with) {
    mended.text.append(json.substr(copied, from - copied));
    mended.text.append(with);
    copied = to;
    changed = true;
  };
  bool inString = false;
  size_t i = 0;
  while (i < json.size()) {
    const char c = json[i];
    if (inString) {
      if (c == '"') {
        inString = false;
        ++i;
      } else if (c == '\\' && i + 1 < json.size() && json[i + 1] == 'u') {
        const auto unit = hexUnit(json, i + 2);
        if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
          i += 2;
          continue;
        }
        if (*unit <= 0xDBFF && i + 8 <= json.size() && json.substr(i + 6, 2) == "\\u") {
          const auto low = hexUnit(json, i + 8);
          if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
            i += 12;  // a whole pair
            continue;
          }
        }
        replace(i, i + 6, "\\ufffd");
        mended.escapesReplaced = true;
        i += 6;
      } else {
        i += c == '\\' ? 2 : 1;  // an escaped quote does not end the string
      }
      continue;
    }
    if (c == '"') {
      inString = true;
      ++i;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < json.size() && ((json[end] >= '0' && json[end] <= '9') || json[end] == '.' ||
                                 json[end] == 'e' || json[end] == 'E' || json[end] == '+' ||
                                 json[end] == '-')) {
      ++end;
    }
    const std::string number(json.substr(i, end - i));
    if (std::isinf(std::strtod(number.c_str(), nullptr))) replace(i, end, "null");
    i = end;
  }
  if (!changed) return std::nullopt;
  mended.text.append(json.substr(copied));
  return mended;
}

// Counts what decoding leaves out. Text that was not UTF-8 is read with U+FFFD in place of the
// bad bytes; an entry whose text then holds U+FFFD came from damaged bytes and is left out too.
struct Damage {
  bool textRepaired = false;
  int64_t skipped = 0;

  [[nodiscard]] bool damagedText(std::string_view text) const {
    return textRepaired && text.find("\xef\xbf\xbd") != std::string_view::npos;
  }
  void skip() { ++skipped; }
};

// A member under a name taken from the data (which may hold NUL, unlike a C string).
const Json* keyedMember(const Json& object, const std::string& key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A member that may be missing; null counts as missing.
const Json* optionalMember(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value == nullptr || value->is_null() ? nullptr : value;
}

std::optional<double> numberValue(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

const std::string* stringValue(const Json* value) {
  if (value == nullptr || !value->is_string()) return nullptr;
  return &value->get_ref<const std::string&>();
}

std::optional<UserLexicon::Item> decodeItem(const Json& value, const Damage& damage) {
  if (!value.is_object()) return std::nullopt;
  const std::string* w = stringValue(member(value, "w"));
  const std::string* p = stringValue(member(value, "p"));
  const auto c = integerValue(member(value, "c"));
  const auto t = numberValue(member(value, "t"));
  if (w == nullptr || p == nullptr || !c || !t) return std::nullopt;
  if (damage.damagedText(*w) || damage.damagedText(*p)) return std::nullopt;
  UserLexicon::Item item{*w, *p, *c, *t, std::nullopt};
  if (const Json* tentative = optionalMember(value, "tentative")) {
    if (!tentative->is_boolean()) return std::nullopt;
    item.tentative = tentative->get<bool>();
  }
  return item;
}

std::optional<UserLexicon::Choice> decodeChoice(const Json& value, const Damage& damage) {
  if (!value.is_object()) return std::nullopt;
  const std::string* text = stringValue(member(value, "text"));
  const auto c = integerValue(member(value, "c"));
  const auto t = numberValue(member(value, "t"));
  if (text == nullptr || !c || !t || damage.damagedText(*text)) return std::nullopt;
  return UserLexicon::Choice{*text, *c, *t};
}

UserLexicon::BigramTable decodeBigrams(const Json& value, const MemberOrder& order,
                                       Damage& damage) {
  UserLexicon::BigramTable bigrams;
  if (!value.is_object()) {
    damage.skip();
    return bigrams;
  }
  for (const auto& firstWord : order.firstWords) {
    const Json* followers = keyedMember(value, firstWord);
    if (followers == nullptr || !followers->is_object() || damage.damagedText(firstWord)) {
      damage.skip();
      continue;
    }
    UserLexicon::FollowerTable table;
    const auto names = order.nextWords.find(firstWord);
    if (names != order.nextWords.end()) {
      for (const auto& next : names->second) {
        const auto count = integerValue(keyedMember(*followers, next));
        if (!count || damage.damagedText(next)) {
          damage.skip();
          continue;
        }
        table.insertOrAssign(next, *count);
      }
    }
    bigrams.insertOrAssign(firstWord, std::move(table));
  }
  return bigrams;
}

UserLexicon::ChoiceTable decodeChoices(const Json& value, const MemberOrder& order,
                                       Damage& damage) {
  UserLexicon::ChoiceTable choices;
  if (!value.is_object()) {
    damage.skip();
    return choices;
  }
  for (const auto& key : order.choiceKeys) {
    const Json* list = keyedMember(value, key);
    if (list == nullptr || !list->is_array() || damage.damagedText(key)) {
      damage.skip();
      continue;
    }
    std::vector<UserLexicon::Choice> decoded;
    decoded.reserve(list->size());
    for (const auto& element : *list) {
      if (auto choice = decodeChoice(element, damage)) {
        decoded.push_back(std::move(*choice));
      } else {
        damage.skip();
      }
    }
    choices.insertOrAssign(key, std::move(decoded));
  }
  return choices;
}

// ---- Encoding ----------------------------------------------------------------------------------

// Appends a member without the ordered object's linear search for an existing key: every caller
// adds distinct keys, and tables of thousands of keys would otherwise cost quadratic time.
void append(OrderedJson& object, std::string key, OrderedJson value) {
  object.get_ref<OrderedJson::object_t&>().emplace_back(std::move(key), std::move(value));
}

// JSON has no NaN or infinity; such a time is written as 0, "unknown", so the file reads back.
double finiteTime(double t) { return std::isfinite(t) ? t : 0; }

}  // namespace

// ---- Record
// --------------------------------------------------------------------------------------

std::optional<UserLexicon::Store::Decoded> UserLexicon::Store::decodeSkippingDamage(
    std::string_view json) {
  Damage damage;
  std::string repaired;
  if (!text::isValidUtf8(json)) {
    repaired = text::decodeLossy(json);
    json = repaired;
    damage.textRepaired = true;
  }
  MemberOrder order;
  Json root;
  if (!parseNotingOrder(json, root, order)) {
    const auto mended = mendedValues(json);
    if (!mended) return std::nullopt;
    order = MemberOrder{};
    root = Json();
    if (!parseNotingOrder(mended->text, root, order)) return std::nullopt;
    if (mended->escapesReplaced) damage.textRepaired = true;
  }
  if (!root.is_object()) return std::nullopt;
  const Json* items = member(root, "items");
  if (items == nullptr || !items->is_array()) return std::nullopt;

  Decoded decoded;
  Store& store = decoded.store;
  store.items.reserve(items->size());
  for (const auto& element : *items) {
    if (auto item = decodeItem(element, damage)) {
      store.items.push_back(std::move(*item));
    } else {
      damage.skip();
    }
  }
  if (const Json* bigrams = optionalMember(root, "bigrams")) {
    store.bigrams = decodeBigrams(*bigrams, order, damage);
  }
  if (const Json* blocked = optionalMember(root, "blocked")) {
    if (blocked->is_array()) {
      for (const auto& element : *blocked) {
        const std::string* word = stringValue(&element);
        if (word == nullptr || damage.damagedText(*word)) {
          damage.skip();
        } else {
          store.blocked.push_back(*word);
        }
      }
    } else {
      damage.skip();
    }
  }
  if (const Json* choices = optionalMember(root, "choices")) {
    store.choices = decodeChoices(*choices, order, damage);
  }
  if (const Json* revision = optionalMember(root, "appliedPendingRevision")) {
    const std::string* text = stringValue(revision);
    if (text == nullptr || damage.damagedText(*text)) {
      damage.skip();
    } else {
      store.appliedPendingRevision = *text;
    }
  }
  decoded.skipped = damage.skipped;
  return decoded;
}

std::optional<UserLexicon::Store> UserLexicon::Store::decode(std::string_view json) {
  auto decoded = decodeSkippingDamage(json);
  if (!decoded || decoded->skipped > 0) return std::nullopt;
  return std::move(decoded->store);
}

std::optional<std::string> UserLexicon::Store::encoded() const {
  try {
    OrderedJson itemList = OrderedJson::array();
    itemList.get_ref<OrderedJson::array_t&>().reserve(items.size());
    for (const auto& item : items) {
      OrderedJson object = OrderedJson::object();
      append(object, "w", item.w);
      append(object, "p", item.p);
      append(object, "c", item.c);
      append(object, "t", finiteTime(item.t));
      if (item.tentative) append(object, "tentative", *item.tentative);
      itemList.push_back(std::move(object));
    }
    OrderedJson bigramObject = OrderedJson::object();
    for (const auto& [firstWord, followers] : bigrams) {
      OrderedJson table = OrderedJson::object();
      for (const auto& [next, count] : followers) append(table, next, count);
      append(bigramObject, firstWord, std::move(table));
    }
    OrderedJson choiceObject = OrderedJson::object();
    for (const auto& [key, list] : choices) {
      OrderedJson array = OrderedJson::array();
      for (const auto& choice : list) {
        OrderedJson object = OrderedJson::object();
        append(object, "text", choice.text);
        append(object, "c", choice.c);
        append(object, "t", finiteTime(choice.t));
        array.push_back(std::move(object));
      }
      append(choiceObject, key, std::move(array));
    }
    OrderedJson root = OrderedJson::object();
    append(root, "items", std::move(itemList));
    append(root, "bigrams", std::move(bigramObject));
    append(root, "blocked", blocked);
    append(root, "choices", std::move(choiceObject));
    if (appliedPendingRevision) append(root, "appliedPendingRevision", *appliedPendingRevision);
    return root.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  } catch (const OrderedJson::exception& error) {
    logger().error("cannot encode the user lexicon: {}", Public(error.what()));
    return std::nullopt;
  }
}

UserLexicon::Store UserLexicon::snapshot() const {
  Store store;
  store.items.reserve(items_.size());
  for (const auto& [key, item] : items_) store.items.push_back(item);
  store.bigrams = bigrams_;
  store.blocked.assign(blocked_.begin(), blocked_.end());
  store.choices = choices_;
  store.appliedPendingRevision = appliedPendingRevision_;
  return store;
}

// ---- Queues
// --------------------------------------------------------------------------------------

std::shared_ptr<platform::DispatchQueue> UserLexicon::defaultSaveQueue() {
  // Never destroyed, like the other process-wide queues: a job still queued at exit must not run
  // against statics that are already gone.
  static const auto* const queue =
      new std::shared_ptr<platform::DispatchQueue>(platform::DispatchQueue::makeSerial(
          "torvik.userlexicon.save", platform::QualityOfService::utility));
  return *queue;
}

std::shared_ptr<platform::DispatchQueue> UserLexicon::defaultPendingQueue() {
  static const auto* const queue =
      new std::shared_ptr<platform::DispatchQueue>(platform::DispatchQueue::makeSerial(
          "torvik.userlexicon.pending", platform::QualityOfService::userInitiated));
  return *queue;
}

const std::shared_ptr<platform::DispatchQueue>& UserLexicon::saveQueue() {
  if (!saveQueue_) saveQueue_ = defaultSaveQueue();
  return saveQueue_;
}

const std::shared_ptr<platform::DispatchQueue>& UserLexicon::pendingQueue() {
  if (!pendingQueue_) pendingQueue_ = defaultPendingQueue();
  return pendingQueue_;
}

// ---- Loading -----------------------------------------------------------------------------------

void UserLexicon::load() {
  if (!url_) return;
  // Every save already queued, by any lexicon of this process, lands before the file is read.
  saveQueue()->sync([] {});
  auto bytes = readWholeFile(*url_, kMaxLexiconBytes);
  if (!bytes) {
    const auto& error = bytes.error();
    if (error.missing()) return;
    if (error.notAFile()) {
      setAsideUnreadableFile(error.reason);
    } else {
      // The words may be fine, only out of reach for now (permissions, a link loop, an I/O
      // error): the file keeps its name, and this lexicon must not save over it.
      holdSaves("cannot be read (" + error.reason + ")");
    }
    return;
  }
  auto decoded = Store::decodeSkippingDamage(*bytes);
  if (!decoded) {
    setAsideUnreadableFile("not a user lexicon record");
    return;
  }
  if (decoded->skipped > 0) {
    logger().error("left out {} damaged entries of the user lexicon {}", Public(decoded->skipped),
                   Private(*url_));
    keepDamagedCopy(*bytes);
  }
  Store& store = decoded->store;
  for (auto& item : store.items) insert(std::move(item));
  bigrams_ = std::move(store.bigrams);
  for (auto& word : store.blocked) blocked_.insert(std::move(word));
  choices_ = std::move(store.choices);
  appliedPendingRevision_ = std::move(store.appliedPendingRevision);
  saveState_->revisionOnDisk = appliedPendingRevision_;
}

std::filesystem::path UserLexicon::asideURL(std::string_view stamp, int n) const {
  auto target = *url_;
  target.replace_extension("corrupt-" + std::string(stamp) + (n > 1 ? "-" + std::to_string(n) : "") +
                           ".json");
  return target;
}

void UserLexicon::setAsideUnreadableFile(std::string_view why) {
  // The next save would replace the file; the user's words in it are kept under a name of their
  // own instead, never over an earlier one.
  const std::string stamp = utcStamp(now());
  for (int n = 1; n <= kMaxSetAsideNames; ++n) {
    const auto target = asideURL(stamp, n);
    const auto moved = platform::AtomicFile::moveAside(*url_, target);
    if (moved) {
      logger().error("the user lexicon {} is {}: kept it as {}", Private(*url_), Public(why),
                     Private(target));
      return;
    }
    // Gone meanwhile: there is nothing left to keep.
    if (moved.error().code == ENOENT) return;
    if (moved.error().code != EEXIST) {
      holdSaves(std::string(why) + ", and cannot be kept aside (" + moved.error().message + ")");
      return;
    }
  }
  holdSaves(std::string(why) + ", and no free name to keep it under");
}

void UserLexicon::holdSaves(std::string_view why) {
  savesHeld_ = true;
  logger().error("the user lexicon {} {}: it will not be saved, so it stays as it is",
                 Private(*url_), Private(why));
}

void UserLexicon::keepDamagedCopy(std::string_view bytes) {
  // The file stays in use (its sound entries were loaded), so a copy is kept, once: a process that
  // loads the same damaged file again before any save finds its copy already there.
  const std::string prefix = url_->stem().string() + ".corrupt-";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(url_->parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".json")) continue;
    std::error_code sizeError;
    if (entry.file_size(sizeError) != bytes.size() || sizeError) continue;
    const auto kept = readWholeFile(entry.path(), kMaxLexiconBytes);
    if (kept && *kept == bytes) return;
  }
  const std::string stamp = utcStamp(now());
  for (int n = 1; n <= kMaxSetAsideNames; ++n) {
    const auto target = asideURL(stamp, n);
    if (std::filesystem::symlink_status(target, error).type() !=
        std::filesystem::file_type::not_found) {
      continue;
    }
    const auto written = platform::AtomicFile::writeAtomically(target, bytes);
    if (written) {
      logger().error("kept a copy of the damaged user lexicon as {}", Private(target));
    } else {
      logger().error("cannot keep a copy of the damaged user lexicon: {}",
                     Private(written.error().message));
    }
    return;
  }
}

// ---- Saving ------------------------------------------------------------------------------------

void UserLexicon::writeSnapshot(SaveState& state, const Store& store) {
  if (!state.url) return;
  const auto bytes = store.encoded();
  if (!bytes) {
    state.lastWriteFailed = true;
    return;
  }
  // A lexicon file kept elsewhere and linked in (as dotfile managers do) stays linked.
  const auto written =
      platform::AtomicFile::writeAtomically(*state.url, *bytes, {.followSymlink = true});
  if (!written) {
    logger().error("cannot save the user lexicon: {}", Private(written.error().message));
    state.lastWriteFailed = true;
    return;
  }
  state.lastWriteFailed = false;
  state.revisionOnDisk = store.appliedPendingRevision;
}

void UserLexicon::save(bool async) {
  if (!url_ || savesHeld_) return;
  if (!dirty()) {
    if (!async) saveQueue()->sync([] {});
    return;
  }
  Store store = snapshot();
  dirty_ = false;
  std::shared_ptr<SaveState> state = saveState_;
  std::unique_lock lock(state->queuedLock);
  if (async) {
    const bool jobQueued = state->queuedStore.has_value();
    state->queuedStore = std::move(store);
    lock.unlock();
    // The job queued for the waiting snapshot has not taken it yet and will write this one.
    if (jobQueued) return;
    saveQueue()->async([state] {
      std::optional<Store> waiting;
      {
        std::lock_guard guard(state->queuedLock);
        waiting.swap(state->queuedStore);
      }
      if (waiting) writeSnapshot(*state, *waiting);
    });
    return;
  }
  // A waiting snapshot is older than this one; its job will find nothing to write.
  state->queuedStore.reset();
  lock.unlock();
  saveQueue()->sync([&state, &store] { writeSnapshot(*state, store); });
}

// ---- Journal -----------------------------------------------------------------------------------

std::optional<std::filesystem::path> UserLexicon::pendingURL() const {
  if (!url_) return std::nullopt;
  auto path = *url_;
  path.replace_extension("pending.json");
  return path;
}

void UserLexicon::writePending(std::optional<std::string> bytes, bool synchronously) {
  auto path = pendingURL();
  // The journal left by an earlier run may hold learning that this lexicon cannot save; a journal
  // of this run's own would replace it.
  if (!path || savesHeld_) return;
  platform::Work job = [path = std::move(*path), bytes = std::move(bytes)] {
    if (bytes) {
      const auto written = platform::AtomicFile::writeAtomically(path, *bytes);
      if (!written) {
        logger().error("cannot write the learning journal: {}", Private(written.error().message));
      }
      return;
    }
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error) {
      logger().error("cannot delete the learning journal: {}", Public(error.message()));
    }
  };
  if (synchronously) {
    pendingQueue()->sync(std::move(job));
  } else {
    pendingQueue()->async(std::move(job));
  }
}

std::optional<std::string> UserLexicon::readPending() {
  const auto path = pendingURL();
  if (!path) return std::nullopt;
  saveQueue()->sync([] {});
  std::optional<std::string> result;
  pendingQueue()->sync([&] {
    auto bytes = readWholeFile(*path, kMaxJournalBytes);
    if (bytes) result = std::move(*bytes);
  });
  return result;
}

void UserLexicon::clearPending(std::string_view revision) {
  auto path = pendingURL();
  if (!path) return;
  // Learning that reached these tables is kept by the journal until a lexicon file holds it;
  // learning that was dropped unapplied is not waiting for any file.
  const bool applied = appliedPendingRevision_ == revision;
  // On the save queue, so that the journal goes only after every save queued before this call.
  saveQueue()->async(
      [journal = pendingQueue(), state = saveState_, applied, path = std::move(*path),
       revision = std::string(revision)] {
        const bool onDisk = !applied || state->revisionOnDisk == revision;
        journal->sync([&] {
          const auto bytes = readWholeFile(path, kMaxJournalBytes);
          if (!bytes) return;
          Json record;
          try {
            record = Json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
          } catch (const Json::exception& error) {
            logger().error("cannot read the learning journal: {}", Public(error.what()));
            return;
          }
          if (record.is_discarded() || !record.is_object()) return;
          const std::string* stored = stringValue(member(record, "revision"));
          // A journal rewritten since carries a newer revision and stays.
          if (stored == nullptr || *stored != revision) return;
          if (!onDisk) {
            logger().info("kept the learning journal: no lexicon file holds its learning yet");
            return;
          }
          std::error_code error;
          std::filesystem::remove(path, error);
          if (error) {
            logger().error("cannot delete the learning journal: {}", Public(error.message()));
          }
        });
      });
}

// ---- Backups -----------------------------------------------------------------------------------

std::optional<std::filesystem::path> UserLexicon::backupURL(std::string_view tag) const {
  if (!url_ || tag.empty() || tag.find('/') != std::string_view::npos ||
      tag.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  auto path = *url_;
  path.replace_extension("backup-" + std::string(tag) + ".json");
  return path;
}

void UserLexicon::backupOnce(std::string_view tag) {
  const auto backup = backupURL(tag);
  if (!backup) return;
  std::error_code error;
  // Anything at the backup location, or a location that cannot be checked, counts as backed up.
  if (std::filesystem::symlink_status(*backup, error).type() !=
      std::filesystem::file_type::not_found) {
    return;
  }
  save(false);
  // On the save queue, so that no write of the lexicon file runs during the copy.
  saveQueue()->sync([&] {
    const auto bytes = readWholeFile(*url_, kMaxLexiconBytes);
    if (!bytes) {
      logger().error("cannot back up the user lexicon: {}", Public(bytes.error().reason));
      return;
    }
    const auto written = platform::AtomicFile::writeAtomically(*backup, *bytes);
    if (!written) {
      logger().error("cannot back up the user lexicon: {}", Private(written.error().message));
    }
  });
}

}  // namespace torvik
