// The program the crash-kill test kills: it learns one new word after another into the user
// lexicon in <folder>, going through the pending-learning journal as a session does, and says on
// standard output what has reached the disk.
//
//   torvik-crashkill-worker <folder> <first word number>
//
// At start it replays a journal whose revision the lexicon has not applied. Then, for each word:
// the journal with the word is written ("journal <word>"), the word is learned, the lexicon records the
// journal's revision and is saved synchronously ("saved <word>"), and the journal is cleared in the
// background. Every fourth word is also saved in the background first, so that kills land in
// either kind of save. It runs until it is killed.

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "IMECore/InputSession/PendingJournal.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace {

using namespace torvik;

// A two-character word of its own for every number below 20000^2.
std::string wordNumber(int64_t n) {
  const auto character = [](int64_t offset) {
    const auto c = static_cast<char32_t>(0x4E00 + offset);
    std::string out;
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
    return out;
  };
  return character(n % 20000) + character(n / 20000 % 20000);
}

const std::vector<std::string> kSyllables = {"ni", "hao"};

PendingJournalFile::Journal journalOf(int64_t n) {
  PendingJournalFile::Journal journal;
  journal.revision = PendingJournalFile::Journal::makeRevision();
  PendingJournalFile::Commit commit;
  commit.text = wordNumber(n);
  Candidate pick(commit.text, 5, kSyllables, Candidate::Kind::word, 0);
  pick.rawConsumed = "nihao";
  commit.picks = {pick};
  journal.commits = {commit};
  return journal;
}

void learnCommits(UserLexicon& lexicon, const PendingJournalFile::Journal& journal) {
  for (const auto& commit : journal.commits) {
    for (const auto& pick : commit.picks) lexicon.learn(pick.text, pick.syllables);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: torvik-crashkill-worker <folder> <first word number>\n";
    return 2;
  }
  UserLexicon lexicon(std::filesystem::path(argv[1]) / "user_lexicon.json");
  int64_t n = std::atoll(argv[2]);

  if (const auto bytes = lexicon.readPending()) {
    const auto journal = PendingJournalFile::Journal::decode(*bytes);
    if (journal && lexicon.appliedPendingRevision() != journal->revision) {
      learnCommits(lexicon, *journal);
      lexicon.setAppliedPendingRevision(journal->revision);
      lexicon.setDirty(true);
      lexicon.save(false);
      std::cout << "replayed" << std::endl;
    }
    if (journal) lexicon.clearPending(journal->revision);
  }
  std::cout << "ready" << std::endl;

  for (;; ++n) {
    const auto journal = journalOf(n);
    lexicon.writePending(journal.encoded(), true);
    std::cout << "journal " << wordNumber(n) << std::endl;
    learnCommits(lexicon, journal);
    lexicon.setAppliedPendingRevision(journal.revision);
    lexicon.setDirty(true);
    if (n % 4 == 0) {
      // A background save that a kill may interrupt; the synchronous one below writes again.
      lexicon.save(true);
      lexicon.setDirty(true);
    }
    lexicon.save(false);
    std::cout << "saved " << wordNumber(n) << std::endl;
    lexicon.clearPending(journal.revision);
  }
}
