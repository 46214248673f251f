#pragma once

#include <memory>

namespace torvik {

class CloudLexicon;

// Puts `pack` (null: none) into the running engine as its cloud word pack, without a restart:
// the engine's language data with the new pack in place is handed over as one set, which the
// engine takes up (with the pack's phrase glosses and emptied caches) before its next query, so
// a query sees the old set or the new one, never a mix, and none waits on a lock. False when there
// is no engine. Main thread.
bool swapCloudPack(std::shared_ptr<const CloudLexicon> pack);

}  // namespace torvik
