#pragma once

// A disk at rest: what the holder's own application writes and reads back.

#include "core/Bytes.h"
#include "core/Disk.h"

namespace vantrelle::DiskFile {

// The file bytes of the disk at rest (no hop, never sealed).
Bytes save(const Disk& disk);
// Reads a file at rest and returns the disk only if it verifies under `options`.
Disk load(ByteView file, const VerifyOptions& options);

} // namespace vantrelle::DiskFile
