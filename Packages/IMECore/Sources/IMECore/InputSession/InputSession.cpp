#include "IMECore/InputSession/InputSession.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "IMECore/Text/Text.h"

namespace torvik {

namespace {

constexpr std::array kLayouts = {InputSession::Layout::pinyin26, InputSession::Layout::pinyin9,
                                 InputSession::Layout::handwriting};

template <typename T>
bool startsWith(const std::vector<T>& list, const std::vector<T>& prefix) {
  return prefix.size() <= list.size() && std::equal(prefix.begin(), prefix.end(), list.begin());
}

template <typename T>
bool endsWith(const std::vector<T>& list, const std::vector<T>& suffix) {
  return suffix.size() <= list.size() && std::equal(suffix.rbegin(), suffix.rend(), list.rbegin());
}

}  // namespace

// ---- Layout ------------------------------------------------------------------------------------

std::span<const InputSession::Layout> InputSession::allLayouts() { return kLayouts; }

std::string_view InputSession::layoutRawValue(Layout layout) {
  switch (layout) {
    case Layout::pinyin26:
      return "pinyin26";
    case Layout::pinyin9:
      return "pinyin9";
    case Layout::handwriting:
      return "handwriting";
  }
  return "pinyin26";
}

std::optional<InputSession::Layout> InputSession::layoutFromRawValue(std::string_view rawValue) {
  for (const Layout layout : kLayouts) {
    if (layoutRawValue(layout) == rawValue) return layout;
  }
  return std::nullopt;
}

// ---- Construction ------------------------------------------------------------------------------

InputSession::InputSession(SessionEngine& engine) : InputSession(engine, Options{}) {}

InputSession::InputSession(SessionEngine& engine, Options options)
    : engine_(engine),
      customPhrases_(std::move(options.customPhrases)),
      displayable_(std::move(options.displayable)),
      insertedForm_(std::move(options.insertedForm)),
      clock_(options.clock ? std::move(options.clock) : platform::Clock::system()),
      analytics_(options.analytics ? std::move(options.analytics) : std::make_shared<Analytics>()),
      suggestions_(options.suggestions ? std::move(options.suggestions)
                                       : std::make_shared<const SuggestionCache>()) {
  restorePendingJournal();
}

InputSession::~InputSession() { learningTimer_.cancel(); }

void InputSession::setLayout(Layout layout) {
  if (layout == layout_) return;
  layout_ = layout;
  reset();
}

void InputSession::setShuangpin(std::optional<ShuangpinScheme> scheme) {
  if (scheme == shuangpin_) return;
  shuangpin_ = scheme;
  reset();
}

void InputSession::setWubi(bool wubi) {
  if (wubi == wubi_) return;
  wubi_ = wubi;
  reset();
}

bool InputSession::wubiActive() const {
  return wubi_ && layout_ == Layout::pinyin26 && engine_.wubiTable() != nullptr;
}

// ---- Composition state -------------------------------------------------------------------------

int64_t InputSession::unitCount(std::string_view raw) {
  int64_t units = 0;
  for (const auto& character : text::characters(raw)) {
    if (character != "'") ++units;
  }
  return units;
}

std::string InputSession::joinedTexts(const std::vector<Candidate>& candidates) {
  std::string out;
  for (const auto& candidate : candidates) out += candidate.text;
  return out;
}

std::string InputSession::composingDisplay() const { return joinedTexts(picks_) + result_.preedit; }

void InputSession::setRaw(std::string raw) {
  // Every edit below works on whole characters, which needs well-formed text.
  if (!text::isValidUtf8(raw)) raw = text::decodeLossy(raw);
  const auto before = text::characters(raw_);
  const auto after = text::characters(raw);
  const size_t d =
      after.size() > before.size() ? after.size() - before.size() : before.size() - after.size();
  auto& hints = touchHintsRaw_;
  const auto forgetAll = [&] { hints.assign(after.size(), std::nullopt); };

  if (hints.size() != before.size()) {
    forgetAll();
  } else if (after.size() < before.size()) {
    if (startsWith(before, after)) {
      hints.resize(hints.size() - d);
    } else if (endsWith(before, after)) {
      hints.erase(hints.begin(), hints.begin() + static_cast<std::ptrdiff_t>(d));
    } else {
      forgetAll();
    }
  } else if (startsWith(after, before)) {
    if (d > 0) {
      hints.insert(hints.end(), d - 1, std::nullopt);
      hints.push_back(pendingTouch_);
    }
  } else if (endsWith(after, before)) {
    hints.insert(hints.begin(), d, std::nullopt);
  } else {
    forgetAll();
  }
  pendingTouch_.reset();
  raw_ = std::move(raw);
}

std::vector<std::optional<InputSession::TouchHint>> InputSession::touchHintsForEngine() const {
  const auto characters = text::characters(raw_);
  if (touchHintsRaw_.size() != characters.size()) return {};
  if (std::ranges::none_of(touchHintsRaw_, [](const auto& hint) { return hint.has_value(); })) {
    return {};
  }
  std::vector<std::optional<TouchHint>> hints;
  for (size_t i = 0; i < characters.size(); ++i) {
    if (characters[i] != "'") hints.push_back(touchHintsRaw_[i]);
  }
  return hints;
}

// ---- Editing -----------------------------------------------------------------------------------

void InputSession::input(std::string_view character, std::optional<TouchHint> touch) {
  if (!text::isValidUtf8(character) || text::characterCount(character) != 1) return;
  const bool apostrophe = character == "'";
  if (wubiActive()) {
    if (apostrophe) return;
    // A fifth key ends a full code; a leading "z" is a pinyin lookup, which has no length limit.
    if (text::characterCount(raw_) >= 4 && !text::lowercased(raw_).starts_with("z")) wubiTopUp();
  }
  if (apostrophe && (raw_.empty() || raw_.ends_with('\''))) return;
  if (static_cast<int64_t>(text::characterCount(raw_)) >= kMaxRawCharacters) return;
  pendingTouch_ = apostrophe ? std::nullopt : touch;
  setRaw(raw_ + std::string(character));
  if (!apostrophe) count("type.keys");
  refresh();
}

void InputSession::inputDeferred(std::string_view character, std::optional<TouchHint> touch) {
  if (wubiActive()) {
    input(character, std::nullopt);
    return;
  }
  if (!text::isValidUtf8(character) || text::characterCount(character) != 1) return;
  if (character == "'") return;
  if (static_cast<int64_t>(text::characterCount(raw_)) >= kMaxRawCharacters) return;
  pendingTouch_ = touch;
  setRaw(raw_ + std::string(character));
  count("type.keys");
}

bool InputSession::backspace() {
  // In Wubi input a topped-up pick stays while a new code is being typed after it.
  if (!picks_.empty() && !(wubiActive() && !raw_.empty())) {
    Candidate pick = std::move(picks_.back());
    picks_.pop_back();
    if (!pickIndexes_.empty()) pickIndexes_.pop_back();
    setRaw(pick.rawConsumed + raw_);
    count("type.backspace");
    refresh();
    return true;
  }
  if (raw_.empty()) return false;
  count("type.backspace");

  if (layout_ == Layout::pinyin9 && !t9Locks_.empty() && raw_.ends_with(t9Locks_.back().letters)) {
    const T9Lock lock = std::move(t9Locks_.back());
    t9Locks_.pop_back();
    std::string shorter = raw_.substr(0, raw_.size() - lock.letters.size());
    setRaw(shorter + lock.digits);
  } else {
    const auto characters = text::characters(raw_);
    setRaw(raw_.substr(0, raw_.size() - characters.back().size()));
  }
  if (!reusePrefixResult()) refresh();
  return true;
}

void InputSession::reset() {
  prefixResults_.clear();
  t9FastOffer_.reset();
  setRaw("");
  picks_.clear();
  pickIndexes_.clear();
  firstOffer_.reset();
  weakenOnCommit_.reset();
  result_ = CompositionResult::empty;
  resultRaw_.clear();
  t9Choices_.clear();
  t9Locks_.clear();
}

std::string InputSession::textAsTyped() const {
  std::string source = raw_;
  // The nine-key preedit spells the digits as the pinyin they were read as. Digits typed since
  // it was computed follow it as typed, as the marked text shows them.
  if (layout_ == Layout::pinyin9 && !result_.preedit.empty() && raw_.starts_with(resultRaw_)) {
    source = result_.preedit + raw_.substr(resultRaw_.size());
  }
  std::string letters;
  for (const char c : source) {
    if (c != '\'') letters += c;
  }
  return joinedTexts(picks_) + letters;
}

std::string InputSession::commitRaw() {
  std::string text = textAsTyped();
  // Raw letters are no previous word for associations or follow pairs.
  lastCommitted_.clear();
  if (!text.empty()) count("type.raw");
  reset();
  return text;
}

void InputSession::noteCommittedExternally(std::string_view text) { lastCommitted_ = text; }

std::string InputSession::memoryKey(std::string_view raw) {
  std::string letters;
  for (const char c : raw) {
    if (c != '\'') letters += c;
  }
  return text::lowercased(letters);
}

std::string InputSession::prefixUnits(std::string_view raw, int64_t count) {
  std::string out;
  int64_t units = 0;
  for (const auto& character : text::characters(raw)) {
    if (character == "'") {
      out += character;
      continue;
    }
    if (units >= count) break;
    out += character;
    ++units;
  }
  return out;
}

}  // namespace torvik
