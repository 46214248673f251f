#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "IMECore/Auxiliary/GlossTable.h"

namespace torvik {

// English glosses of short Chinese phrases behind one lookup: the cloud pack's phrase table first,
// then the shipped "phrase_gloss.tsv". Process-wide state: the two tables and the flag saying that
// the user has an own translation prompt. Every function may be called from any thread: the
// tables are swapped whole under a lock, and a lookup reads each of them once.
namespace PhraseGloss {

// The shipped phrase table; null until the engine installs one.
[[nodiscard]] std::shared_ptr<const GlossTable> table();
void setTable(std::shared_ptr<const GlossTable> table);

// The phrase table of the engine's current cloud pack; null when there is none.
[[nodiscard]] std::shared_ptr<const GlossTable> cloudTable();
void setCloudTable(std::shared_ptr<const GlossTable> table);

// Whether the user has an own translation prompt; while set, lookup() answers nothing so that the
// user's prompt decides every translation. Initially false.
[[nodiscard]] bool customTranslatePrompt();
void setCustomTranslatePrompt(bool isSet);

// The gloss of `phrase`: white space and line breaks trimmed at both ends, then trailing
// characters of "。！？!?…~～，,、." removed one by one; the rest must be 2 to 12 characters
// without white space. The cloud table's non-empty gloss wins over the shipped one. None when
// neither table is installed, while a custom translation prompt is set, or when nothing matches.
[[nodiscard]] std::optional<std::string> lookup(std::string_view phrase);

}  // namespace PhraseGloss
}  // namespace torvik
