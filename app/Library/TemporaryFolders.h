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
//
// Where others may write the temporary folder without the sticky bit, they can rename what is
// there: one of the user's own folders may come to bear a name like ours, and one of ours may be
// taken away or replaced between its making and its opening. So a folder is used only as it was
// made (new, empty and the user's), and a sweep removes only what bears the lock link and only
// the files the folder was made for, which it notes in it as ".vantrelle-made": never a file
// that someone else, the user included, put there.
//
// The functions may be called from any thread.

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace vantrelle::TemporaryFolders {

// How long a folder nobody holds any more is left for whoever was given its file.
inline constexpr std::chrono::hours keptFor{7 * 24};

// The temporary folder: `TMPDIR` when it names a folder, else the system's own (/tmp), so a
// folder that does not exist never turns into a path relative to the current directory.
QString root();

// Who chose the names of the files a folder is made for: the application (a drag file, a socket),
// or someone else (an opened attachment, named by whoever sent its disk). Such a name may be any
// name, those of the lock link and the note included, so those files go in a folder of their own
// inside the one made, which holds the lock link and the note: a file put there under any name
// replaces nothing of the application's.
enum class Names { ours, outside };

// A new folder, held by this process, for the files `names` (each a file name, not a path) that
// the caller puts in it: empty but for the lock link and the note of these names, which are all
// a sweep removes once nobody holds the folder. Throws `AppError`; where the temporary folder is
// open to others, its sentence says so.
QString make(const QStringList& names = {}, Names chosenBy = Names::ours);

// Removes a folder `make` gave, with the files in it. A folder this process did not make, or
// removed already, is left alone; failures are not reported (a later start sweeps it).
void remove(const QString& folder);

// Removes every folder in `root()` that `make` made for the user, that no running process holds
// and that has not changed for `keptFor` (nor been renamed, which changes its status too), with
// the files it was made for: what earlier runs left and nobody can still be reading. A folder
// that holds anything else stays, with that. Never follows a link; failures are not reported.
// `now` is the time the age is counted to (tests cannot set a folder's status change back).
void sweep(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Why nothing made in `root()` can be relied on, or none: others may write there, and without
// the sticky bit nothing keeps them from renaming or removing what is the user's. A sentence, or
// the cause after a colon.
std::optional<QString> openToOthers();

// What runs in `make` right after a folder is made and before it is opened, the moment another
// user's program could rename or replace it; for tests, which play that program. None by default.
void setAfterMaking(std::function<void(const QString& folder)> step);

} // namespace vantrelle::TemporaryFolders
