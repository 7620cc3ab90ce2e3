#pragma once

#include <QIcon>

#include <functional>

class QPainter;

namespace vantrelle::desktop {

// The desktop icon theme's picture named `themeName` (a freedesktop icon name); where the theme
// has none, or there is no theme at all, `draw` paints one on a 16 × 16 grid with a pen of the
// window's text colour, `side` pixels square (twice the grid unless a larger picture is needed).
QIcon themeIcon(const char* themeName, const std::function<void(QPainter&)>& draw, int side = 32);

// A file of no particular kind: the theme's "application-octet-stream", or a drawn page with a
// folded corner and a few lines, `side` pixels square.
QIcon dataFileIcon(int side = 32);

} // namespace vantrelle::desktop
