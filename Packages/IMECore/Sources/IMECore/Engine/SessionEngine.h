#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Candidates/Candidate.h"
#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Engine/DecoderTypes.h"
#include "IMECore/Engine/EngineCancellationToken.h"
#include "IMECore/Engine/EngineTuning.h"
#include "IMECore/Engine/QueryRequest.h"
#include "IMECore/WeType/WeTypeT9Order.h"

namespace torvik {

class CloudLexicon;
class UserLexicon;
class WubiTable;

// A stretch of committed text with its reading, one syllable per character (extended grapheme
// cluster): a word of a sentence split for learning, or one commit of a commit chain.
struct LearningSegment {
  std::string text;
  std::vector<std::string> syllables;

  friend bool operator==(const LearningSegment&, const LearningSegment&) = default;
};

// What an input session asks of the conversion engine, and nothing more: one query per refresh,
// the left context, the nine-key WeType orders, the word checks of its ordering stages, learning
// into the user lexicon, and the few tuning values and tables its stages read. PinyinEngine is
// the one implementation; each operation is specified where the engine declares it.
//
// Threads: as the engine: one thread at a time.
class SessionEngine {
 public:
  virtual ~SessionEngine() = default;

  // ---- Queries --------------------------------------------------------------------------------

  // Cancelled only through the request's own token.
  [[nodiscard]] virtual QueryOutcome query(const QueryRequest& request) = 0;

  // ---- Left context ---------------------------------------------------------------------------

  [[nodiscard]] virtual const std::string& leftContext() const = 0;
  virtual void setLeftContext(std::string text) = 0;
  [[nodiscard]] virtual bool hasLeftContext() const = 0;

  // ---- WeType nine-key orders -----------------------------------------------------------------

  [[nodiscard]] virtual std::optional<WeTypeT9Order::Entry> weTypeT9Entry(
      std::string_view raw) const = 0;
  virtual void applyWeTypeT9Order(CompositionResult& result, std::string_view raw) = 0;
  [[nodiscard]] virtual std::vector<decoder::T9PinyinChoice> applyWeTypeT9Choices(
      std::vector<decoder::T9PinyinChoice> choices, std::string_view raw) const = 0;

  // ---- Words ----------------------------------------------------------------------------------

  [[nodiscard]] virtual bool isBlocked(std::string_view word) const = 0;
  [[nodiscard]] virtual bool hasBuiltinWord(std::string_view word) const = 0;
  [[nodiscard]] virtual std::optional<int64_t> builtinWeight(std::string_view word,
                                                             std::string_view code) const = 0;
  [[nodiscard]] virtual std::optional<int64_t> corpusUnigram(
      std::string_view word, std::optional<uint32_t> hash) const = 0;
  [[nodiscard]] virtual std::optional<bool> readingMatches(std::span<const std::string> syllables,
                                                           std::string_view input) const = 0;
  [[nodiscard]] virtual std::optional<bool> canRead(std::string_view word,
                                                    std::string_view reading) const = 0;
  [[nodiscard]] virtual bool memoryConflicts(std::string_view word, std::string_view code) = 0;
  [[nodiscard]] virtual std::vector<Candidate> associations(std::string_view after,
                                                            int64_t limit) const = 0;

  // ---- Learning and the user's memory ---------------------------------------------------------

  [[nodiscard]] virtual UserLexicon& user() = 0;
  virtual std::vector<std::string> learn(std::span<const Candidate> picks) = 0;
  virtual std::vector<std::string> learnChain(std::span<const LearningSegment> chain) = 0;
  virtual void clearCache() = 0;

  // ---- Tables and tuning ----------------------------------------------------------------------

  // The Wubi table; null when none was loaded. Borrowed from the engine.
  [[nodiscard]] virtual const WubiTable* wubiTable() const = 0;
  [[nodiscard]] virtual const std::shared_ptr<const CloudLexicon>& cloud() const = 0;
  [[nodiscard]] virtual const EngineTuning& tuning() const = 0;

 protected:
  SessionEngine() = default;
  SessionEngine(const SessionEngine&) = default;
  SessionEngine& operator=(const SessionEngine&) = default;
};

}  // namespace torvik
