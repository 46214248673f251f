#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "MacIME/InputController/SensitiveInput.h"

namespace torvik {

// Two developer checks of pure decisions of the input method, without a window or the network:
// the sensitive-field judgement over a fixed table of fields, and which sentence the sentence
// translation would take from given texts, with its length against the limit.
//
// Pure functions; any thread.
namespace SentenceChecks {

// One report and the exit status it earns.
struct Report {
  std::vector<std::string> lines;
  int status = 0;
};

// A field of the table: its accessibility role (as the desktop's service names it), its one hint
// or none, and whether it must count as sensitive.
struct Field {
  std::string_view role;
  std::vector<std::string> hints;
  bool sensitive;
};
[[nodiscard]] std::span<const Field> sensitiveFields();

using Judge = std::function<SensitiveInput::Verdict(std::string_view role, std::string_view subrole,
                                                    const std::vector<std::string>& hints)>;

// A line per field ("✓" or "✗", role, hints as a quoted list, "→", the verdict), then the count of
// wrong verdicts; status 1 when any verdict is wrong.
[[nodiscard]] Report sensitiveTest(const Judge& judge);

// The limit line ("上限： 30 个字" or "上限： 不限"), then for each text its last sentence and its
// length, or that it has none. Status 0.
[[nodiscard]] Report sentenceLengthTest(std::span<const std::string> texts, int64_t limit);

}  // namespace SentenceChecks

}  // namespace torvik
