#include "MacApp/Import/ForeignImportModel.h"

#include <vector>

#include "IMECore/L10n/L10n.h"

namespace torvik {

std::shared_ptr<ForeignImportModel> ForeignImportModel::make(Services services) {
  std::shared_ptr<ForeignImportModel> model(new ForeignImportModel(std::move(services)));
  model->self_ = model;
  return model;
}

ForeignImportModel::ForeignImportModel(Services services) : services_(std::move(services)) {
  if (!services_.background) services_.background = &platform::globalQueue();
  if (!services_.main) services_.main = &platform::mainQueue();
}

void ForeignImportModel::changed() {
  if (observer_) observer_();
}

void ForeignImportModel::scan(const std::filesystem::path& root) {
  if (state_.scanning) return;
  state_.scanning = true;
  changed();
  services_.background->async([self = self_, scanner = services_.scan, main = services_.main,
                               root] {
    auto found = scanner(root);
    const auto all =
        static_cast<int64_t>(ForeignImportBridge::merged(found, ForeignIMESources::kAll).size());
    main->async([self, root, all, found = std::move(found)]() mutable {
      const auto model = self.lock();
      if (!model) return;
      auto& state = model->state_;
      state.chosen.clear();
      for (const auto& [source, words] : found) state.chosen.insert(source);
      state.found = std::make_shared<const ForeignImportBridge::ScanResult>(std::move(found));
      state.totalOfAll = all;
      state.root = root;
      state.scanning = false;
      state.scanned = true;
      model->changed();
    });
  });
}

void ForeignImportModel::choose(ForeignIMESource source, bool on) {
  if (on) {
    state_.chosen.insert(source);
  } else {
    state_.chosen.erase(source);
  }
  changed();
}

int64_t ForeignImportModel::total() const {
  // Each source's list is merged already and the scan counted all of them together, so no list
  // is merged here: the view asks on every change, and a list may hold a million words.
  std::vector<ForeignIMESource> picked;
  for (const auto& [source, words] : *state_.found) {
    if (state_.chosen.contains(source)) picked.push_back(source);
  }
  if (picked.empty()) return 0;
  if (picked.size() == 1) return static_cast<int64_t>(state_.found->at(picked[0]).size());
  if (picked.size() == state_.found->size()) return state_.totalOfAll;
  return static_cast<int64_t>(ForeignImportBridge::merged(*state_.found, picked).size());
}

void ForeignImportModel::startImport() {
  if (state_.handingOff) return;
  state_.handingOff = true;
  changed();
  std::vector<ForeignIMESource> chosen(state_.chosen.begin(), state_.chosen.end());
  services_.background->async([self = self_, found = state_.found, chosen = std::move(chosen),
                               handOff = services_.handOff, main = services_.main] {
    const auto words = ForeignImportBridge::merged(*found, chosen);
    const bool handed = handOff(words);
    main->async([self, handed] {
      if (const auto model = self.lock()) model->handedOff(handed);
    });
  });
}

void ForeignImportModel::handedOff(bool handed) {
  state_.handingOff = false;
  if (!handed) {
    state_.note = L("导入失败");
    changed();
    return;
  }
  state_.importing = true;
  state_.note.clear();
  services_.count("app.import.start");
  changed();
  // Not cancelled by an answer: it then finds the import over and does nothing.
  services_.main->asyncAfter(kAnswerPatience, [self = self_] {
    const auto model = self.lock();
    if (!model || !model->state_.importing) return;
    model->state_.importing = false;
    model->state_.note = L("切换到 Zefra 输入法后会自动完成导入");
    model->changed();
  });
}

void ForeignImportModel::handleEvent(const ChannelUserInfo& event) {
  const auto message = ForeignImportBridge::importAnswer(event);
  if (!message) return;
  state_.importing = false;
  const auto counts = ForeignImportBridge::parseAnswer(*message);
  state_.note = counts
                    ? L("已导入：新增 %lld 个，加强 %lld 个", counts->added, counts->strengthened)
                    : L("导入失败");
  services_.count("app.import.done");
  changed();
}

}  // namespace torvik
