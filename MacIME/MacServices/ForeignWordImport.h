#pragma once

#include <string_view>

// Applies the words of other input methods that the companion app hands over in
// "import_words.json" in the support folder, then answers with the event "wordsImported" and the
// message "<added>|<strengthened>" (decimal counts).
//
// A hand-off is applied at most once and is never lost on the way: the file is first claimed by
// renaming it to kClaimedFileName, and the claimed file is deleted only after its words are merged
// into the user lexicon and written to its file. A claimed file left by an application that was
// cut short, or whose words could not be written (the write failed, or the lexicon file cannot be
// read and so is never saved), is applied again before a new hand-off; the words merged meanwhile
// stay in memory, and a failed write is tried again later. Such an application answers with an
// empty message instead of the counts, which the app takes as a failed import. A file that cannot
// be decoded is kept as "import_words.failed-<yyyyMMdd-HHmmss>[-<n>].json" (local time, never over
// an earlier one), without any event. Without an engine nothing is claimed: the file waits for the
// next start.
//
// Threads: main thread only; waits for the engine worker before it touches the user lexicon.
namespace torvik::ForeignWordImport {

inline constexpr std::string_view kClaimedFileName = "import_words.claimed.json";
inline constexpr std::string_view kEventName = "wordsImported";

// Applies a pending hand-off, if any. Before merging, the user lexicon gets a once-a-day backup
// with the tag "import-<yyyyMMdd>" (local date). Merging, the save, the log line and the event
// happen also for an empty list and for a frozen lexicon (then both counts are 0). Waits for the
// lexicon's write.
void applyPending();

}  // namespace torvik::ForeignWordImport
