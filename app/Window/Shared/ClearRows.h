#pragma once

// Empties a layout of rows that are drawn again from the model. A row may be the one whose
// button is being clicked, so it is hidden at once and deleted only once the click is over.

#include <QLayout>
#include <QWidget>

namespace vantrelle {

inline void clearRows(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace vantrelle
