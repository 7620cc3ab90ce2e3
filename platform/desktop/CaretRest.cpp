/*
 * Stops the caret's blinking through Qt's application-wide cursor flash time. A single-shot timer
 * sets it to 0 on expiry, and an event filter on the application restores the saved value and
 * restarts the timer at each input.
 */
#include "platform/desktop/CaretRest.h"

#include "platform/desktop/GnomeInterface.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace vantrelle::desktop {

std::chrono::milliseconds blinkTimeout() {
    const int seconds = gnomeInterface::integer("cursor-blink-timeout").value_or(10);
    // A missing, zero or negative setting all give 10 seconds.
    return std::chrono::seconds(seconds > 0 ? seconds : 10);
}

CaretRest::CaretRest(std::chrono::milliseconds after)
    : flashTime_(QGuiApplication::styleHints()->cursorFlashTime()) {
    rest_.setSingleShot(true);
    rest_.setInterval(after);
    // A caret that blinks no more is drawn, and stays, on: text fields follow a change of
    // the flash time at once.
    connect(&rest_, &QTimer::timeout, this,
            [] { QGuiApplication::styleHints()->setCursorFlashTime(0); });
    rest_.start();
    QCoreApplication::instance()->installEventFilter(this);
}

CaretRest::~CaretRest() {
    QCoreApplication::instance()->removeEventFilter(this);
    QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
}

bool CaretRest::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::InputMethod:
        // A running timer means blinking was not stopped yet, so nothing needs restoring.
        if (!rest_.isActive() && QGuiApplication::styleHints()->cursorFlashTime() != flashTime_)
            QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
        // Restarting a running timer begins the full wait again.
        rest_.start();
        break;
    default:
        break;
    }
    // The event is only observed and still reaches its receiver.
    return QObject::eventFilter(watched, event);
}

} // namespace vantrelle::desktop
