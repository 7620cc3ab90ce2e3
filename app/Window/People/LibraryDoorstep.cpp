/*
 * Each call goes straight to the Library held by reference, so nothing is cached here and the
 * Library must outlive this object.
 */
#include "app/Window/People/LibraryDoorstep.h"

#include "app/Library/Library.h"

namespace vantrelle {

const std::vector<DoorstepDisk>& LibraryDoorstep::doorstep() const {
    return library_.doorstep();
}

void LibraryDoorstep::admit(const DoorstepDisk& waiting) {
    library_.admit(waiting);
}

void LibraryDoorstep::refuse(const DoorstepDisk& waiting) {
    library_.refuse(waiting);
}

} // namespace vantrelle
