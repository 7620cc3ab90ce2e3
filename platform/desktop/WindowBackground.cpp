#include "platform/desktop/WindowBackground.h"

#include <QColor>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

namespace vantrelle::desktop {

namespace {

// The colour a window asked for, kept on it so that showing it again does not replace it
// with its palette's.
constexpr const char* chosen = "vantrelle.windowBackground";

void fill(QWidget& window, const QColor& colour) {
    // Only on X11 itself: other platforms, the offscreen one included, may answer for X11 too
    // without a connection of their own to it.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    const auto id = xcb_window_t(window.winId());
    // A see-through window shows what is beneath it until drawn, as it should.
    if (const QWindow* handle = window.windowHandle(); !handle || handle->format().hasAlpha())
        return;
    // A pixel of a true-colour visual of depth 24: red, green and blue, a byte each.
    const std::uint32_t pixel = colour.rgb() & 0xffffffu;
    xcb_change_window_attributes(x11->connection(), id, XCB_CW_BACK_PIXEL, &pixel);
}

} // namespace

void setWindowBackground(QWidget& window, const QColor& colour) {
    window.setProperty(chosen, colour);
    fill(window, colour);
}

bool WindowBackgrounds::eventFilter(QObject* watched, QEvent* event) {
    // A top-level widget's show event comes after its native window is made and before it is
    // mapped.
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const Qt::WindowType type = widget->windowType();
    if (!widget->isWindow() || (type != Qt::Window && type != Qt::Dialog)) return false;
    const QVariant asked = widget->property(chosen);
    fill(*widget,
         asked.isValid() ? asked.value<QColor>() : widget->palette().color(QPalette::Window));
    return false;
}

} // namespace vantrelle::desktop
