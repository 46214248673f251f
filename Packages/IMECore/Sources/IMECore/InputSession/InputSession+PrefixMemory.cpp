#include <cstddef>
#include <string>

#include "IMECore/InputSession/InputSession.h"

namespace torvik {

// ---- Snapshots for Backspace
// -----------------------------------------------------------------------

InputSession::Snapshot InputSession::snapshot() const {
  return Snapshot{raw_, result_, t9Choices_, t9FastOffer_, t9Locks_, leftContext_};
}

void InputSession::restore(const Snapshot& snapshot) {
  setRaw(snapshot.raw);
  result_ = snapshot.result;
  resultRaw_ = snapshot.raw;
  t9Choices_ = snapshot.t9Choices;
  t9FastOffer_ = snapshot.t9FastOffer;
  t9Locks_ = snapshot.t9Locks;
  leftContext_ = snapshot.leftContext;
  engine_.setLeftContext(compositionContext());
}

void InputSession::rememberPrefixResult() {
  if (!backspaceReusesPrefix || wubiActive() || layout_ == Layout::handwriting || raw_.empty()) {
    prefixResults_.clear();
    return;
  }
  const std::string& context = engine_.leftContext();
  if (!prefixResults_.empty() && prefixResults_.front().context != context) prefixResults_.clear();
  std::erase_if(prefixResults_,
                [&](const PrefixResult& entry) { return entry.snapshot.raw == raw_; });
  prefixResults_.push_back(PrefixResult{context, snapshot()});
  if (prefixResults_.size() > kMaxPrefixResults) {
    prefixResults_.erase(prefixResults_.begin(),
                         prefixResults_.end() - static_cast<std::ptrdiff_t>(kMaxPrefixResults));
  }
}

bool InputSession::reusePrefixResult() {
  syncWeTypeT9Configuration();
  if (!backspaceReusesPrefix || wubiActive() || layout_ == Layout::handwriting || raw_.empty()) {
    return false;
  }
  const std::string context = compositionContext();
  for (auto entry = prefixResults_.rbegin(); entry != prefixResults_.rend(); ++entry) {
    if (entry->context == context && entry->snapshot.raw == raw_ &&
        entry->snapshot.t9Locks == t9Locks_) {
      restore(entry->snapshot);
      return true;
    }
  }
  return false;
}

}  // namespace torvik
