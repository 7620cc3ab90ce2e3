#pragma once

// Folders "Vantrelle-<UUID>" (0700) in the temporary folder, for files handed to other
// applications: a disk's file for a drag, a mail or a share, an attachment to open.
//
// A folder belongs to the process that made it, which holds a lock on it (`flock` on the open
// folder, closed on exec so that the programs it starts do not inherit it) until it removes the
// folder or ends. The lock tells a later start which folders are leftovers: those nobody holds.
// The functions may be called from any thread.

#include <QString>

namespace vantrelle::TemporaryFolders {

// The temporary folder: `TMPDIR` when it names a folder, else the system's own (/tmp), so a
// folder that does not exist never turns into a path relative to the current directory.
QString root();

// A new, empty folder, held by this process. Throws `AppError`.
QString make();

// Removes a folder `make` gave, with the files in it. A folder this process did not make, or
// removed already, is left alone; failures are not reported (the next start sweeps it).
void remove(const QString& folder);

// Removes every folder in `root()` that belongs to the user and that no running process
// holds, with the files in it: what earlier runs left. Never follows a link; failures are
// not reported.
void sweep();

} // namespace vantrelle::TemporaryFolders
