#include <set>
#include <string>
#include <utility>

#include "IMECore/InputSession/InputSession.h"
#include "IMECore/Text/Text.h"
#include "IMECore/Wubi/WubiTable.h"

namespace torvik {

namespace {

// Completions are offered for codes of at most this many letters, from a bounded scan.
constexpr int64_t kCompletionMaxCodeLetters = 3;
constexpr int64_t kCompletionLimit = 30;
constexpr int64_t kCompletionScanLimit = 6000;

}  // namespace

QueryOutcome InputSession::queryWubi(const WubiTable& table) {
  std::string letters;
  for (const auto& character : text::characters(raw_)) {
    if (text::isLetter(character)) letters += character;
  }
  const std::string code = text::lowercased(letters);
  const auto codeLength = static_cast<int64_t>(text::characterCount(code));

  QueryOutcome outcome;
  CompositionResult& answer = outcome.result;
  if (code.starts_with('z')) {
    // "z" opens a pinyin lookup that also teaches the Wubi code of what it finds.
    const std::string rest = code.substr(1);
    answer.preedit = code.substr(0, 1);
    if (rest.empty()) return outcome;
    const auto restLength = static_cast<int64_t>(text::characterCount(rest));
    QueryOutcome lookup = engine_.query(requestFor(rest, QueryRequest::Mode::pinyin));
    if (lookup.cancelled) return lookup;
    const CompositionResult& pinyin = lookup.result;
    for (const auto& found : pinyin.candidates) {
      if (found.kind != Candidate::Kind::sentence && found.kind != Candidate::Kind::word) continue;
      if (found.consumed < restLength) continue;
      Candidate candidate(found.text, codeLength, found.syllables, found.kind, found.score);
      candidate.comment = table.code(found.text);
      candidate.rawConsumed = found.rawConsumed;
      answer.candidates.push_back(std::move(candidate));
    }
    answer.preedit += pinyin.preedit;
    answer.bestScore = pinyin.bestScore;
    return outcome;
  }

  std::set<std::string, std::less<>> offered;
  const auto offer = [&](const WubiTable::Entry& entry, std::optional<std::string> comment) {
    if (engine_.isBlocked(entry.text) || offered.contains(entry.text)) return;
    offered.insert(entry.text);
    Candidate candidate(entry.text, codeLength, {}, Candidate::Kind::word, entry.weight);
    candidate.comment = std::move(comment);
    answer.candidates.push_back(std::move(candidate));
  };
  for (const auto& entry : table.exact(code)) offer(entry, std::nullopt);
  if (codeLength <= kCompletionMaxCodeLetters) {
    for (const auto& entry : table.completions(code, kCompletionLimit, kCompletionScanLimit)) {
      // The keys still to type.
      offer(entry, entry.code.size() > code.size() ? entry.code.substr(code.size()) : "");
    }
  }
  answer.preedit = code;
  return outcome;
}

void InputSession::wubiTopUp() {
  if (!result_.candidates.empty()) {
    Candidate first = result_.candidates.front();
    if (picks_.empty()) {
      firstOffer_ = FirstOffer{raw_, first.text, true, engine_.hasLeftContext()};
      pickIndexes_.clear();
    }
    pickIndexes_.push_back(0);
    first.rawConsumed = raw_;
    picks_.push_back(std::move(first));
  }
  // A full code without any candidate is dropped.
  setRaw("");
}

}  // namespace torvik
