#pragma once
#include <QByteArray>
#include <QImage>

#include <span>

namespace vantrelle::icon {

// The application's icon: a 3.5-inch diskette seen from the front, its metal shutter at the
// top, a paper label with a few hand-drawn lines below it and the write-protect window in a
// lower corner. Drawn with shapes only, so no font decides its pixels.

// The square sizes, in pixels, of the pictures the desktop's icon theme gets (hicolor).
std::span<const int> sizes();

// The icon `size` pixels square, transparent around the diskette.
QImage picture(int size);

// The PNG file of that picture, as resources/icons/vantrelle-<size>.png holds it.
QByteArray png(int size);

} // namespace vantrelle::icon
