#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvik {

// The developer command-line modes of TorvikIME and the order in which their flags are tested.
//
// A presence flag is requested when it occurs anywhere on the command line; a position flag when
// at least its number of words follow its first occurrence (words are taken as they stand: a
// following flag is just a word). The first requested row of the table wins, whatever the order
// of the flags on the command line. Pure functions; any thread.
namespace DeveloperModes {

enum class Mode {
  imageTranslate,
  holdLookupTest,
  imageUITest,
  sensitiveTest,
  sentenceLengthTest,
  aiRelayTest,
  phraseGlossTest,
  cloudLexiconTest,
  candidatePreview,
  updateToastPreview,
  latencyTest,
  dictTest,
  audioTest,
  contextDemo,
  rolesDemo,
  qtDemo,
  langDemo,
  replySpeed,
  styleDemo,
  cardClickTest,
  renderPreview,
};

enum class Test { presence, position };

// One row of the flag table.
struct Row {
  std::string_view flag;
  Test test;
  int minimumWords;  // words that must follow a position flag
  Mode mode;
};

// The table, in the order its rows are tested.
[[nodiscard]] std::span<const Row> table();

// The mode a command line asks for: its row and the words that follow the flag's first
// occurrence (all of them, in order; a mode uses as many as it takes).
struct Request {
  const Row* row = nullptr;
  std::vector<std::string> words;
};

// The first requested row for `arguments` (the command line without the program path); none
// when no row is requested.
[[nodiscard]] std::optional<Request> requested(std::span<const std::string> arguments);

}  // namespace DeveloperModes
}  // namespace torvik
