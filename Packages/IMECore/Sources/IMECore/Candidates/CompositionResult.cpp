#include "IMECore/Candidates/CompositionResult.h"

namespace torvik {

constinit const CompositionResult CompositionResult::empty{};

}  // namespace torvik
