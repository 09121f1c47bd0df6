#pragma once

class QApplication;

namespace kelvra {

class DesignEnvironment;

// Makes the application's own palette and font those of `design` (the theme of the current
// appearance and contrast, the body text at the current text scale), now and on every change.
// Everything the design system does not draw itself follows them: the menu bar and its menus,
// the file panels, tooltips, scroll bars and the standard dialogs. `design` must outlive the
// application's windows; the link ends with it.
void followDesignInApplication(const DesignEnvironment& design);

}  // namespace kelvra
