#include "MacApp/Views/PageRegistry.h"

#include <array>
#include <optional>

namespace torvik::PageRegistry {
namespace {

std::array<std::optional<PageFactory>, kAllPages.size()>& factories() {
  static std::array<std::optional<PageFactory>, kAllPages.size()> table;
  return table;
}

}  // namespace

void add(Page page, PageFactory factory) {
  factories()[static_cast<size_t>(page)] = std::move(factory);
}

const PageFactory* find(Page page) {
  const auto& slot = factories()[static_cast<size_t>(page)];
  return slot && *slot ? &*slot : nullptr;
}

void clearForTesting() { factories() = {}; }

}  // namespace torvik::PageRegistry
