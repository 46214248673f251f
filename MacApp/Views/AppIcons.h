#pragma once

namespace torvik {

// Makes the app's own icons (":/zefra/icons/<name>.svg") available; each call after the first
// does nothing. A static library's resources are not registered on their own.
void loadAppIcons();

}  // namespace torvik
