#include <algorithm>
#include <string>
#include <vector>

#include "IMECore/UserLexicon/UserLexicon+Internal.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

using userlexicon::laterTime;
using userlexicon::timeOrder;

// maxItems × 9 / 10 in integer division, without the overflow of the product; a negative cap
// keeps nothing.
int64_t evictionTarget(int64_t maxItems) {
  if (maxItems <= 0) return 0;
  return maxItems / 10 * 9 + maxItems % 10 * 9 / 10;
}

}  // namespace

void UserLexicon::evict() {
  const int64_t excess = count() - evictionTarget(maxItems_);
  if (excess <= 0) return;
  std::vector<const Item*> order;
  order.reserve(items_.size());
  for (const auto& [key, item] : items_) order.push_back(&item);
  std::stable_sort(order.begin(), order.end(), [](const Item* a, const Item* b) {
    if (a->c != b->c) return a->c < b->c;
    return timeOrder(a->t) < timeOrder(b->t);
  });
  std::vector<std::string> doomed;
  doomed.reserve(static_cast<size_t>(excess));
  for (int64_t i = 0; i < excess; ++i) doomed.push_back(order[static_cast<size_t>(i)]->key());
  for (const auto& key : doomed) items_.erase(key);
  rebuildIndex();
}

UserLexicon::ImportCounts UserLexicon::importWords(std::span<const ImportedWord> words) {
  ImportCounts counts;
  if (frozen_) return counts;
  // The list comes from a file that any local process can write, so every record passes the
  // gatherer's rules again and only so many records are looked at.
  const double importedAt = now();
  const auto limit = static_cast<size_t>(ImportedWord::kMaxImportRecords);
  for (const auto& record : words.first(std::min(words.size(), limit))) {
    auto imported =
        ImportedWord::accept(record.word, record.syllables, record.count, record.time, importedAt);
    if (!imported || blocked_.contains(imported->word)) continue;

    std::string reading = userlexicon::joinedReading(imported->syllables);
    std::string key = itemKey(imported->word, reading);
    // Straight into the table: the indexes are rebuilt once at the end.
    if (Item* stored = items_.get(key)) {
      if (stored->c < imported->count || stored->tentative.value_or(false)) {
        stored->c = std::max(stored->c, imported->count);
        stored->t = laterTime(stored->t, imported->time);
        stored->tentative = false;
        ++counts.updated;
      }
      continue;
    }
    items_.insertOrAssign(std::move(key), Item{std::move(imported->word), std::move(reading),
                                               imported->count, imported->time, false});
    ++counts.added;
  }
  if (counts.added + counts.updated > 0) {
    rebuildIndex();
    dirty_ = true;
    if (count() > maxItems_) evict();
  }
  return counts;
}

}  // namespace torvik
