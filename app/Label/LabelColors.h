#pragma once

// The few colours of the desktop's palette that the label editor's views draw with.

#include <QColor>
#include <QPalette>

namespace vantrelle::LabelColors {

// Marks that should recede: the band lines, the outlines of paper swatches, hints.
inline QColor secondary(const QPalette& palette) {
    return palette.color(QPalette::PlaceholderText);
}

// The selection: the frame and handles of the selected layer, the ring of the current ink.
inline QColor accent(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

// The border around the canvas.
inline QColor separator(const QPalette& palette) {
    return palette.color(QPalette::Mid);
}

} // namespace vantrelle::LabelColors
