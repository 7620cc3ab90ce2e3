#include "platform/desktop/Alert.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include <algorithm>

namespace vantrelle::desktop {

namespace {

// Close, minimise and maximise, with the title bar's margins.
constexpr int titleBarButtons = 140;
constexpr int narrowest = 320;
constexpr const char* widenedKey = "vantrelleTitleRoom";

} // namespace

int alertWidth(const QMessageBox& alert) {
    // Title bars set their title in bold and a little larger than the body text.
    QFont title = alert.font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.1);
    return std::max(narrowest,
                    QFontMetrics(title).horizontalAdvance(alert.windowTitle()) + titleBarButtons);
}

void keepTitleWhole(QMessageBox& alert) {
    auto* grid = qobject_cast<QGridLayout*>(alert.layout());
    // The box lays itself out afresh in a new layout when it gains an icon, buttons or an
    // informative text; a layout that has the room already is left alone.
    if (!grid || alert.property(widenedKey).value<QObject*>() == grid) return;
    alert.setProperty(widenedKey, QVariant::fromValue(static_cast<QObject*>(grid)));
    // A row of its own across the box, as wide as the box must be; the box takes its width
    // from its layout each time it is shown or its text changes.
    const QMargins margins = grid->contentsMargins();
    grid->addItem(new QSpacerItem(alertWidth(alert) - margins.left() - margins.right(), 0,
                                  QSizePolicy::Fixed, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace vantrelle::desktop
