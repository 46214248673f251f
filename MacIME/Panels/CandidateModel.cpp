#include "MacIME/Panels/CandidateModel.h"

#include <utility>
#include <vector>

namespace torvik {

template <typename T>
void CandidateModel::assign(T& field, T value) {
  if (field == value) return;
  field = std::move(value);
  // A copy of the handles, so that an observer may remove itself.
  std::vector<uint64_t> handles;
  handles.reserve(observers_.size());
  for (const auto& [handle, observer] : observers_) handles.push_back(handle);
  for (const uint64_t handle : handles) {
    const auto it = observers_.find(handle);
    if (it != observers_.end()) it->second();
  }
}

void CandidateModel::setItems(std::vector<CandidateItem> items) {
  assign(items_, std::move(items));
}
void CandidateModel::setSelected(int64_t id) { assign(selected_, id); }
void CandidateModel::setPinyin(std::string pinyin) { assign(pinyin_, std::move(pinyin)); }
void CandidateModel::setPage(int64_t page) { assign(page_, page); }
void CandidateModel::setHasMore(bool hasMore) { assign(hasMore_, hasMore); }
void CandidateModel::setLearningMode(bool on) { assign(learningMode_, on); }
void CandidateModel::setGlossBelow(bool on) { assign(glossBelow_, on); }
void CandidateModel::setEnglishFontLevel(int64_t level) { assign(englishFontLevel_, level); }
void CandidateModel::setCommandHint(bool on) { assign(commandHint_, on); }
void CandidateModel::setHint(CommandHint::Kind kind) { assign(hint_, kind); }
void CandidateModel::setTranslateLang(LangCode lang) { assign(translateLang_, lang); }
void CandidateModel::setMinWidth(double width) { assign(minWidth_, width); }
void CandidateModel::setRows(std::vector<std::vector<CandidateItem>> rows) {
  assign(rows_, std::move(rows));
}

const CandidateItem* CandidateModel::cell(int64_t id) const {
  for (const auto& item : items_) {
    if (item.id == id) return &item;
  }
  for (const auto& row : rows_) {
    for (const auto& item : row) {
      if (item.id == id) return &item;
    }
  }
  return nullptr;
}

uint64_t CandidateModel::addObserver(std::function<void()> observer) {
  const uint64_t handle = nextObserver_++;
  observers_.emplace(handle, std::move(observer));
  return handle;
}

void CandidateModel::removeObserver(uint64_t handle) { observers_.erase(handle); }

}  // namespace torvik
