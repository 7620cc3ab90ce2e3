#pragma once

// A disk stamped for someone and waiting in the outbox.

#include "core/Bytes.h"
#include "core/Disk.h"
#include "core/PublicKey.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace vantrelle {

struct OutgoingDisk {
    // The disk name of `kept`: the stem of the entry's three files in the outbox folder.
    QString id;
    // The disk file exactly as sent: what a drag, a share or a save hands over.
    Bytes file;
    // A PNG picture of the disk, when one could be made.
    std::optional<QByteArray> picture;
    // The sender's copy at rest, as it was before the hop.
    Disk kept;
    PublicKey to;
    // When the entry was made; after a restart, the sent file's creation date.
    QDateTime sentAt;
};

} // namespace vantrelle
