#pragma once

#include <memory>

namespace torvik {

class CloudLexicon;

// Puts `pack` (null: none) into the running engine as its cloud word pack, with its phrase
// glosses and emptied caches, without a restart. Waits first for the engine worker to fall idle,
// then exchanges all three in this one main-thread turn, so a query on either thread sees the old
// pack with its caches or the new pack with empty ones, never a mix. False when there is no
// engine. Main thread.
bool swapCloudPack(std::shared_ptr<const CloudLexicon> pack);

}  // namespace torvik
