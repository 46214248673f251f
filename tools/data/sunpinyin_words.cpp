// torvik-sunpinyin-words: prints the word behind every id of sunpinyin's dictionary trie
// ("pydict_sc.bin" from sunpinyin-data), which its language model ("lm_sc.t3g") names its tokens
// by.
//
//   torvik-sunpinyin-words <pydict_sc.bin>
//
// Writes one line "id TAB word" (UTF-8) per id below the trie's word count that has a non-empty
// word, ids ascending, to standard output. Exits 0 on success, 1 when the trie cannot be loaded or
// a word is not a sequence of Unicode scalars free of TAB, CR and LF, 2 on a usage error.

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "lexicon/pytrie.h"

namespace {

// Appends the UTF-8 form of `c`; false for surrogates and values above U+10FFFF.
bool appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c <= 0x10FFFF) {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: torvik-sunpinyin-words <pydict_sc.bin>\n";
    return 2;
  }
  CPinyinTrie trie;
  if (!trie.load(argv[1])) {
    std::cerr << "torvik-sunpinyin-words: cannot load " << argv[1] << "\n";
    return 1;
  }
  const unsigned count = trie.getWordCount();
  std::string out;
  for (unsigned id = 0; id < count; ++id) {
    const TWCHAR* word = trie[id];
    if (word == nullptr || *word == 0) continue;
    std::string text;
    for (const TWCHAR* p = word; *p != 0; ++p) {
      if (*p == '\t' || *p == '\n' || *p == '\r' || !appendUtf8(text, *p)) {
        std::cerr << "torvik-sunpinyin-words: the word of id " << id << " is not printable text\n";
        return 1;
      }
    }
    out += std::to_string(id);
    out += '\t';
    out += text;
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
