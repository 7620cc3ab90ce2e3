#pragma once

// What the doorstep panel needs of the Library: the disks waiting at the door, in arrival
// order, and the two answers the user can give to one of them. The main view passes the
// Library behind this, and tells the panel of every change of the list.

#include "app/Library/DoorstepDisk.h"

#include <vector>

namespace vantrelle {

class DoorstepHost {
  public:
    virtual ~DoorstepHost() = default;

    virtual const std::vector<DoorstepDisk>& doorstep() const = 0;
    // Takes the disk in as if a known sender had sent it; it leaves the doorstep even when
    // taking it in fails, the failure then going to the Library's problem.
    virtual void admit(const DoorstepDisk& waiting) = 0;
    // Drops every waiting entry with this disk's id and stores nothing.
    virtual void refuse(const DoorstepDisk& waiting) = 0;
};

} // namespace vantrelle
