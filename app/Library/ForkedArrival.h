#pragma once

// An arriving disk whose history forks from a held version, waiting for the user's decision.

#include "core/Disk.h"

#include <QUuid>

namespace vantrelle {

struct ForkedArrival {
    QUuid id;
    // The arriving disk, verified, with its new hop appended.
    Disk disk;
};

} // namespace vantrelle
