#pragma once

// The text caret blinks while the user types and clicks, and holds still once both have been
// left alone for a while, as GNOME's own applications do (its "cursor-blink-timeout"). Every
// blink redraws the window the caret is in, and a window that holds an OpenGL view is then
// composed again whole through OpenGL: on a software renderer that kept a few percent of a
// core busy for as long as a text had the focus.

#include <QObject>
#include <QTimer>

#include <chrono>

namespace vantrelle::desktop {

// How long the caret blinks after the last input: the desktop's cursor-blink-timeout, or 10
// seconds, GNOME's own default, where the desktop has none.
std::chrono::milliseconds blinkTimeout();

class CaretRest final : public QObject {
  public:
    // Watches the application's input from now on: blinking stops `after` the last key
    // press, click or text from an input method, and starts again at the next one.
    explicit CaretRest(std::chrono::milliseconds after = blinkTimeout());
    // Blinking is the desktop's again.
    ~CaretRest() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    int flashTime_; // the desktop's; 0 when it does not blink at all
    QTimer rest_;
};

} // namespace vantrelle::desktop
