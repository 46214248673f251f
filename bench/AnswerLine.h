#pragma once

// The line format the reference runners answer in, the same as torvik-typing's:
//   pinyin<TAB>top candidate<TAB>µs for the whole line<TAB>µs per key, comma-separated

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::bench {

// `s` without leading and trailing ASCII white space; the sets' lines are ASCII letters.
[[nodiscard]] inline std::string_view trimmedLine(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Writes one answer to standard output and flushes it, so that a reader sees each line as soon
// as it is done.
inline void writeAnswerLine(std::string_view pinyin, std::string_view top, int64_t wholeLine,
                            const std::vector<int64_t>& perKey) {
  std::string out(pinyin);
  out += '\t';
  out += top;
  out += '\t';
  out += std::to_string(wholeLine);
  out += '\t';
  for (size_t i = 0; i < perKey.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(perKey[i]);
  }
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace torvik::bench
