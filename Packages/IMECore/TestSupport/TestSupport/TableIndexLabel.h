#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "IMECore/Lexicon/TableIndex.h"

namespace torvik::test {

// `index` with its header saying it was built from `text`. Put beside `text`, it is read in place
// and answers with the table it was really built from, which tells the index's answers from the
// text's.
inline std::string relabelledIndex(std::string index, std::string_view text) {
  for (const auto& [at, value] :
       {std::pair<size_t, uint64_t>{16, text.size()}, {24, TableIndex::digest(text)}}) {
    for (size_t i = 0; i < 8; ++i) index[at + i] = static_cast<char>(value >> (8 * i));
  }
  return index;
}

}  // namespace torvik::test
