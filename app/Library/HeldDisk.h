#pragma once

// A disk in the caddy, and the disk-name rule that names every stored file of a version.

#include "core/Disk.h"

#include <QString>

namespace vantrelle {

struct HeldDisk {
    Disk disk;

    // The disk name: the last hop's hash in lowercase hexadecimal, or the disk id for a disk
    // that never changed hands. Every copy of one version has the same name; it changes with
    // each hop and with nothing else.
    static QString name(const Disk& disk);

    // A held disk's identity is its name.
    QString id() const { return name(disk); }

    friend bool operator==(const HeldDisk&, const HeldDisk&) = default;
};

} // namespace vantrelle
