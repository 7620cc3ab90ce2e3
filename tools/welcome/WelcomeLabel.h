#pragma once
#include <QByteArray>
#include <QImage>

namespace vantrelle::welcome {

// The welcome disk's label as a 320 x 320 label surface: yellow paper, "Welcome" along the
// edge strip, a hand-lettered greeting on the front and a paper plane flying off with its
// trail. Needs a QGuiApplication for the fonts.
QImage label();

// The PNG file the application carries as resources/welcome-label.png.
QByteArray labelPng();

} // namespace vantrelle::welcome
