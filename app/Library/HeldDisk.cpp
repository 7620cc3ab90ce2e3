/*
 * Derives a disk's name from its tip alone.
 */
#include "app/Library/HeldDisk.h"

namespace vantrelle {

QString HeldDisk::name(const Disk& disk) {
    // Hex digits are ASCII, so Latin-1 decoding loses nothing.
    return QString::fromLatin1(hex(disk.tip()));
}

} // namespace vantrelle
