#pragma once

#include <memory>

namespace torvik {

class BigramModel;
class BuiltinCloudFloor;
class CloudLexicon;
class FollowTable;
class GlossTable;
class Lexicon;
class NameTable;
class NeuralLM;
class WeTypeOrder;
class WeTypeT9Order;
class WubiTable;

// The read-only language data a query decodes with: the system lexicon, the cloud word pack, the
// n-gram tables, the neural character models and the smaller tables. Each member is shared and
// immutable; an empty one means the data is missing, as after a load that found no readable file
// (only `lexicon` is always present in a set an engine uses).
//
// A set is handed around whole as a `shared_ptr<const ConversionModels>`: an engine adopts a new
// set only between queries (see PinyinEngine::replaceModels()), so a query never sees a mixture of
// two sets. Any thread may hold and read a set.
struct ConversionModels {
  std::shared_ptr<const Lexicon> lexicon;
  std::shared_ptr<const CloudLexicon> cloud;
  std::shared_ptr<const BigramModel> bigram;
  std::shared_ptr<const BigramModel> charLM;
  std::shared_ptr<const BigramModel> charTri;
  std::shared_ptr<const BigramModel> charQuad;
  std::shared_ptr<const BigramModel> wordTri;
  std::shared_ptr<const NeuralLM> nlm;
  std::shared_ptr<const NeuralLM> nlmBack;
  std::shared_ptr<const BuiltinCloudFloor> builtinCloudFloor;
  std::shared_ptr<const FollowTable> follow;
  std::shared_ptr<const GlossTable> glossary;
  std::shared_ptr<const WubiTable> wubi;
  std::shared_ptr<const NameTable> nameTable;
  std::shared_ptr<const WeTypeOrder> weTypeOrder;
  std::shared_ptr<const WeTypeT9Order> weTypeT9Order;

  friend bool operator==(const ConversionModels&, const ConversionModels&) = default;
};

}  // namespace torvik
