/*
 * Keeps its own copy of the disk in hand, but only borrows the Library and the request slot, which
 * must outlive it.
 */
#include "app/Window/DiskPanel.h"

namespace vantrelle {

DiskPanel::DiskPanel(Library& library, HeldDisk held, DiskRequestSlot& request, QWidget* parent)
    : QWidget(parent), library_(library), held_(std::move(held)), request_(request) {
    setObjectName(QStringLiteral("diskPanel"));
    setMinimumWidth(400);
}

void DiskPanel::setHeld(HeldDisk held) {
    held_ = std::move(held);
}

} // namespace vantrelle
