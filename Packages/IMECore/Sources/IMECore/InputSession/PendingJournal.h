#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Candidates/Candidate.h"
#include "IMECore/InputSession/InputSession.h"

namespace torvik {

// Two texts; what they mean depends on where the pair is stored: (key, text) of a remembered
// choice, (previous, next) of a follow pair, or (text, syllables joined by single spaces) of a
// chain entry.
struct InputSession::StoredPair {
  std::string first;
  std::string second;

  friend bool operator==(const StoredPair&, const StoredPair&) = default;
};

// One staged commit as the journal keeps it.
struct InputSession::StoredCommit {
  std::string text;
  std::vector<Candidate> picks;  // each with its rawConsumed
  bool learnPicks = true;
  std::vector<StoredPair> choices;   // (key, text)
  std::optional<StoredPair> follow;  // (previous, next)
  std::optional<StoredPair> weaken;  // (key, text)
  double at = 0;                     // seconds since 1970

  friend bool operator==(const StoredCommit&, const StoredCommit&) = default;
};

// The pending learning of one session, as written to the journal file beside the user lexicon:
// one JSON object without indentation (the text form is described in PendingJournal.md).
//
// The client text before the caret is never written: a journal carries only its fingerprint, so
// a document the user is editing does not land in a file on every commit. A record that holds
// "committedContext" as plain text is still read.
//
// Pure data; encoded() and decode() are thread-safe and never throw.
struct InputSession::PendingJournal {
  // Bounds on what decode() accepts. A journal beyond any of them is refused whole: no session
  // writes one, and a file that claims more is not worth the memory it would take.
  static constexpr size_t kMaxBytes = size_t{8} << 20;
  static constexpr size_t kMaxRevisionBytes = 128;
  static constexpr size_t kMaxCommits = 4096;
  static constexpr size_t kMaxPicksPerCommit = 1024;
  static constexpr size_t kMaxChoicesPerCommit = 1024;
  static constexpr size_t kMaxFollows = 4096;

  std::string revision;
  double changedAt = 0;  // seconds since 1970
  std::vector<StoredCommit> commits;
  std::vector<StoredPair> follows;  // (previous, next)
  std::vector<double> followTimes;  // seconds since 1970, one per follow pair
  std::vector<StoredPair> chain;    // (text, syllables joined by single spaces), at most 6
  std::optional<double> chainChangedAt;
  // Read from records that carry the text itself; never written.
  std::optional<std::string> committedContext;
  // Written in place of the text; read when present.
  std::optional<ContextFingerprint> committedContextFingerprint;

  // A new random (version 4) UUID in upper-case text form, 8-4-4-4-12 hexadecimal digits.
  [[nodiscard]] static std::string makeRevision();

  // The record as compact JSON. Bytes that are not UTF-8 are written as U+FFFD and times that
  // are not finite as 0, so whatever is written reads back. None only if the encoder fails.
  [[nodiscard]] std::optional<std::string> encoded() const;

  // The record in `json`; none for anything else: bad JSON, a root that is not an object, a
  // missing required member, a member of the wrong type (an optional member may be null), an
  // undecodable candidate, a time that is not a finite number, an empty or over-long revision, a
  // malformed fingerprint, more chain entries than a session keeps, or any bound above exceeded.
  // Members with other names are ignored.
  [[nodiscard]] static std::optional<PendingJournal> decode(std::string_view json);

  friend bool operator==(const PendingJournal&, const PendingJournal&) = default;

 private:
  struct Codec;
};

// The journal's types by public names, for programs that handle the journal file without a
// session (the fuzz target, its seed maker, the crash-kill worker).
struct PendingJournalFile {
  using Journal = InputSession::PendingJournal;
  using Commit = InputSession::StoredCommit;
  using Pair = InputSession::StoredPair;
};

}  // namespace torvik
