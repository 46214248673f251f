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
  services_.background->async(
      [self = self_, scanner = services_.scan, main = services_.main, root] {
        auto found = scanner(root);
        main->async([self, root, found = std::move(found)]() mutable {
          const auto model = self.lock();
          if (!model) return;
          auto& state = model->state_;
          state.chosen.clear();
          for (const auto& [source, words] : found) state.chosen.insert(source);
          state.found = std::move(found);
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
  const std::vector<ForeignIMESource> chosen(state_.chosen.begin(), state_.chosen.end());
  return static_cast<int64_t>(ForeignImportBridge::merged(state_.found, chosen).size());
}

void ForeignImportModel::startImport() {
  const std::vector<ForeignIMESource> chosen(state_.chosen.begin(), state_.chosen.end());
  const auto words = ForeignImportBridge::merged(state_.found, chosen);
  if (!services_.handOff(words)) {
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
  state_.note = counts ? L("已导入：新增 %lld 个，加强 %lld 个", counts->added, counts->strengthened)
                       : L("导入失败");
  services_.count("app.import.done");
  changed();
}

}  // namespace torvik
