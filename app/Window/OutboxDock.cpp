/*
 * Sets up the outbox widget under its object name, initially hidden.
 */
#include "app/Window/OutboxDock.h"

namespace vantrelle {

OutboxDock::OutboxDock(Library& library, QWidget* parent) : QWidget(parent), library_(library) {
    setObjectName(QStringLiteral("outbox"));
    hide();
}

} // namespace vantrelle
