#pragma once

// The colour a window shows before the application has drawn anything in it. An X11 window is
// mapped without a background of its own: until the first frame is drawn, which in a window
// with OpenGL in it waits for that frame, the display shows black, or whatever lay beneath.
// Given a background, the display server fills the window with it the moment it maps it.

#include <QObject>

class QColor;
class QWidget;

namespace vantrelle::desktop {

// Gives the top-level `window` `colour` as the background the display fills it with before it
// is drawn, from its next mapping on; it makes the native window if need be. On another
// display than X11, and for a window that is see-through, nothing is done.
void setWindowBackground(QWidget& window, const QColor& colour);

// Installed on the application, it gives every window, as it is first shown, the colour of
// its palette as that background, or the one set above: a dialog that has not been drawn yet
// is a plain panel of its colour, not an empty frame.
class WindowBackgrounds final : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace vantrelle::desktop
