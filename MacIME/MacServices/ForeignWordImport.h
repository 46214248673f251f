#pragma once

#include <string_view>

// Applies the words of other input methods that the companion app hands over in
// "import_words.json" in the support folder, then answers with the event "wordsImported" and the
// message "<added>|<strengthened>" (decimal counts).
//
// A hand-off is applied at most once and is never lost on the way: the file is first claimed by
// renaming it to kClaimedFileName, and the claimed file is deleted only after its words are merged
// into the user lexicon (whose save is then queued). A claimed file left by an application that
// was cut short is applied before a new hand-off. A file that cannot be decoded is kept as
// "import_words.failed-<yyyyMMdd-HHmmss>[-<n>].json" (local time, never over an earlier one),
// without any event. Without an engine nothing is claimed: the file waits for the next start.
//
// Threads: main thread only; waits for the engine worker before it touches the user lexicon.
namespace torvik::ForeignWordImport {

inline constexpr std::string_view kClaimedFileName = "import_words.claimed.json";
inline constexpr std::string_view kEventName = "wordsImported";

// Applies a pending hand-off, if any. Before merging, the user lexicon gets a once-a-day backup
// with the tag "import-<yyyyMMdd>" (local date). Merging, the queued save, the log line and the
// event happen also for an empty list and for a frozen lexicon (then both counts are 0).
void applyPending();

}  // namespace torvik::ForeignWordImport
