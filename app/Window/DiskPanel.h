#pragma once

// The disk in hand: the right-hand pane of the window, shown while a disk is taken out.

#include "app/Library/HeldDisk.h"
#include "app/Window/DiskRequest.h"

#include <QWidget>

namespace vantrelle {

class Library;

class DiskPanel final : public QWidget {
    Q_OBJECT
  public:
    DiskPanel(Library& library, HeldDisk held, DiskRequestSlot& request, QWidget* parent = nullptr);

    const HeldDisk& held() const { return held_; }
    // The main view gives the panel the Library's newer copy of the disk in hand.
    void setHeld(HeldDisk held);

  private:
    Library& library_;
    HeldDisk held_;
    DiskRequestSlot& request_;
};

} // namespace vantrelle
