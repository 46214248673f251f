#pragma once

#include <QImage>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "MacIME/ImageTranslate/ImageTranslate.h"

namespace torvik::ImageTranslate {

// One picture carried through whole-image translation: recognised and grouped, coloured, the
// blocks to translate chosen and numbered, the numbered request built and the reply read back.
//
// Threads: used by one thread at a time; prepare() is slow and belongs off the main thread.
class Job {
 public:
  // What the job asks of the rest of the program; both are called inside prepare().
  struct Environment {
    // The language a text is translated into (the translation service's choice).
    std::function<LangCode(std::string_view)> target;
    // The user's learning pair.
    std::function<LearningPair()> pair;
  };

  // The longest request, in characters; later blocks are not sent.
  static constexpr int64_t kMaxRequestCharacters = 6000;
  // The most pixels a job works on: a larger picture is scaled down to this (both sides alike)
  // when the job is made, so that recognition, sampling and repainting stay within bounds.
  static constexpr int64_t kMaxPixels = 16'000'000;

  Job(QImage image, Environment environment);

  // Recognises, groups, colours and picks the blocks to translate; returns how many there are.
  // Called once.
  int64_t prepare();

  // Or, for a picture whose lines are already known (tests, benchmarks): the same without the
  // recogniser.
  int64_t prepare(const std::vector<Line>& lines);

  [[nodiscard]] const QImage& image() const { return image_; }
  [[nodiscard]] const std::vector<Block>& blocks() const { return blocks_; }
  [[nodiscard]] const std::vector<Style>& styles() const { return styles_; }
  // Indices of the blocks to translate, ascending; position k - 1 carries number k.
  [[nodiscard]] const std::vector<size_t>& order() const { return order_; }
  [[nodiscard]] LangCode target() const { return target_; }

  // One line "[k] text" per numbered block, at most kMaxRequestCharacters, cut between blocks.
  [[nodiscard]] std::string request() const;
  // Block index to translation, for the numbers 1 … order().size() of the reply so far.
  [[nodiscard]] std::map<int64_t, std::string> translations(std::string_view reply,
                                                            bool complete) const;

  struct PickableWord {
    Word word;
    size_t block = 0;
  };
  // Every recognised word with its block, block by block, line by line, left to right.
  [[nodiscard]] std::vector<PickableWord> words() const;

 private:
  QImage image_;
  Environment environment_;
  std::vector<Block> blocks_;
  std::vector<Style> styles_;
  std::vector<size_t> order_;
  LangCode target_ = LangCode::zh;
};

}  // namespace torvik::ImageTranslate
