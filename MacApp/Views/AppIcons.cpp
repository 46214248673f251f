#include "MacApp/Views/AppIcons.h"

#include <QtCore/qglobal.h>

// Outside any namespace, as the resource's registration function is.
static void registerIcons() { Q_INIT_RESOURCE(icons); }

namespace torvik {

void loadAppIcons() {
  static const bool loaded = (registerIcons(), true);
  static_cast<void>(loaded);
}

}  // namespace torvik
