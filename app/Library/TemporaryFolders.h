#pragma once

// Folders "Vantrelle-<UUID>" (0700) in the temporary folder, for files handed to other
// applications: a disk's file for a drag, a mail or a share, an attachment to open; and for the
// single-instance socket where there is no private runtime folder. Nobody can know a folder's
// name before it is made, so nobody can make one first to block or take it.
//
// A file handed over is read when the other program gets to it: after the drop, when the mail
// is sent, while the attachment is open. So a folder stays until this process removes it (a
// copy nobody took) or, once no running process holds it, until a start more than seven days
// later sweeps it. A process holds its folders by one lock (`flock`) on one file, linked into
// each of them as ".vantrelle-held": the kernel drops the lock when the process ends, and
// holding a thousand folders costs one descriptor, not a thousand. The descriptor is closed on
// exec, so the programs the process starts do not inherit the lock.
// The functions may be called from any thread.

#include <QString>

#include <chrono>

namespace vantrelle::TemporaryFolders {

// How long a folder nobody holds any more is left for whoever was given its file.
inline constexpr std::chrono::hours keptFor{7 * 24};

// The temporary folder: `TMPDIR` when it names a folder, else the system's own (/tmp), so a
// folder that does not exist never turns into a path relative to the current directory.
QString root();

// A new, empty folder but for the hidden lock link, held by this process. Throws `AppError`.
QString make();

// Removes a folder `make` gave, with the files in it. A folder this process did not make, or
// removed already, is left alone; failures are not reported (a later start sweeps it).
void remove(const QString& folder);

// Removes every folder in `root()` that belongs to the user, that no running process holds
// and that has not changed for `keptFor`, with the files in it: what earlier runs left and
// nobody can still be reading. Never follows a link; failures are not reported.
void sweep();

} // namespace vantrelle::TemporaryFolders
