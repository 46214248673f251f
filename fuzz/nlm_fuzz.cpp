// The neural character model "nlm.bin" / "nlm_rev.bin": opening checks the header, the
// vocabulary and the weight sizes; a model that opens scores a few texts.

#include <string>
#include <vector>

#include "IMECore/NeuralLM/NeuralLM.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const auto path = fuzz::Scratch::shared().write("nlm.bin", fuzz::bytesOf(data, size));
  const auto model = NeuralLM::open(path);
  if (!model) return 0;
  // Scoring costs V x H per character; a huge model built by the fuzzer is opened but not run.
  if (model->V() * model->H() * model->L() > (int64_t{1} << 22)) return 0;
  const std::vector<std::string> texts = {"", "你", "你好", "a\xe4\xbd\xa0z"};
  NeuralLM::StateCache states;
  (void)model->logProbs(texts, states);
  (void)model->index("你");
  return 0;
}
