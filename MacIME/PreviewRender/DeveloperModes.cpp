#include "MacIME/PreviewRender/DeveloperModes.h"

#include <algorithm>
#include <array>

namespace torvik::DeveloperModes {
namespace {

constexpr std::array kTable = {
    Row{"--image-translate", Test::position, 2, Mode::imageTranslate},
    Row{"--hold-lookup-test", Test::position, 1, Mode::holdLookupTest},
    Row{"--image-ui-test", Test::position, 2, Mode::imageUITest},
    Row{"--sensitive-test", Test::presence, 0, Mode::sensitiveTest},
    Row{"--sentence-length-test", Test::position, 0, Mode::sentenceLengthTest},
    Row{"--ai-relay-test", Test::presence, 0, Mode::aiRelayTest},
    Row{"--phrase-gloss-test", Test::position, 1, Mode::phraseGlossTest},
    Row{"--cloud-lexicon-test", Test::position, 2, Mode::cloudLexiconTest},
    Row{"--candidate-preview", Test::position, 1, Mode::candidatePreview},
    Row{"--update-toast-preview", Test::position, 1, Mode::updateToastPreview},
    Row{"--latency-test", Test::presence, 0, Mode::latencyTest},
    Row{"--dict-test", Test::position, 0, Mode::dictTest},
    Row{"--audio-test", Test::position, 0, Mode::audioTest},
    Row{"--context-demo", Test::position, 1, Mode::contextDemo},
    Row{"--roles-demo", Test::position, 1, Mode::rolesDemo},
    Row{"--qt-demo", Test::position, 1, Mode::qtDemo},
    Row{"--lang-demo", Test::presence, 0, Mode::langDemo},
    Row{"--reply-speed", Test::presence, 0, Mode::replySpeed},
    Row{"--style-demo", Test::presence, 0, Mode::styleDemo},
    Row{"--card-click-test", Test::presence, 0, Mode::cardClickTest},
    Row{"--render-preview", Test::position, 1, Mode::renderPreview},
};

}  // namespace

std::span<const Row> table() { return kTable; }

std::optional<Request> requested(std::span<const std::string> arguments) {
  for (const Row& row : kTable) {
    const auto first = std::ranges::find(arguments, row.flag);
    if (first == arguments.end()) continue;
    const auto following = static_cast<int>(arguments.end() - first - 1);
    if (row.test == Test::position && following < row.minimumWords) continue;
    return Request{&row, std::vector<std::string>(first + 1, arguments.end())};
  }
  return std::nullopt;
}

}  // namespace torvik::DeveloperModes
