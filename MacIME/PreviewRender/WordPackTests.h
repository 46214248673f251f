#pragma once

#include <span>
#include <string>

namespace torvik::WordPackTests {

// "--phrase-gloss-test p1 p2 …": whether the shipped phrase glosses are loaded and a custom
// translation prompt is set, then for each pinyin word typed into a fresh session the first
// candidate, its kind and the English the candidate bar could show at once. Sends nothing.
// Status 1 without an engine.
int runPhraseGloss(std::span<const std::string> words);

// "--cloud-lexicon-test endpoint folder p1 p2 …": the pinyin words without any cloud pack, one
// forced pack refresh against `endpoint` (a loopback http address allowed) into `folder`, and,
// when a pack was installed, the words again after it is swapped into the engine. The refresh
// state lives in a settings suite of its own, removed at the end. Status 1 without an engine or
// without an outcome within 90 s.
int runCloudLexicon(std::span<const std::string> words);

}  // namespace torvik::WordPackTests
