#pragma once

#include <memory>
#include <utility>

#include "IMECore/Engine/ConversionModels.h"
#include "IMECore/Engine/EngineCaches.h"
#include "IMECore/Engine/PinyinEngine.h"

namespace torvik::test {

// Hands `engine` a copy of its language data with `change` (a callable taking ConversionModels&)
// applied, and has the engine take it up at once, as the word pack's hot swap does between two
// queries. Taking a set up clears the caches, which changes no answer.
template <typename Change>
void changeModels(PinyinEngine& engine, Change&& change) {
  auto next = std::make_shared<ConversionModels>(*engine.models());
  std::forward<Change>(change)(*next);
  engine.replaceModels(std::move(next));
  engine.adoptReplacedModels();
}

// `engine` with its one model `member` replaced by `value` (null removes it).
template <typename Model, typename Value>
void setModel(PinyinEngine& engine, std::shared_ptr<const Model> ConversionModels::*member,
              Value&& value) {
  changeModels(engine,
               [&](ConversionModels& models) { models.*member = std::forward<Value>(value); });
}

// As setModel(), but the caches filled before stay in place, as if the model had been replaced
// under them: for the checks that a remembered value notices that its table is no longer the one
// in place.
template <typename Model, typename Value>
void setModelKeepingCaches(PinyinEngine& engine,
                           std::shared_ptr<const Model> ConversionModels::*member, Value&& value) {
  EngineCaches kept = std::move(engine.caches());
  setModel(engine, member, std::forward<Value>(value));
  engine.caches() = std::move(kept);
}

}  // namespace torvik::test
