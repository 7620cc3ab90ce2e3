#pragma once

// A disk file from a sender who is not among the contacts, waiting in memory to be let in.

#include "core/Bytes.h"
#include "core/PublicKey.h"

#include <QUuid>

namespace vantrelle {

struct DoorstepDisk {
    QUuid id;
    // The disk file after unwrapping, exactly as it will be taken in.
    Bytes file;
    // The sender of the file's hop.
    PublicKey from;
};

} // namespace vantrelle
