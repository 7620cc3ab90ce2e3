#pragma once

// A file written where the user chose, outside the application's own folders: an attachment
// saved from a disk, a disk's file saved from the outbox. It is written to a temporary file
// beside the target, flushed to disk and renamed over it, so a write that fails part way (a
// full disk, a quota) leaves the file it would have replaced as it was. A file replaced keeps
// its permissions; a new one gets the umask's.

#include <QByteArrayView>
#include <QString>

namespace vantrelle::SavedFile {

// Writes `data` to `path`. Throws `AppError`: "The file “name” could not be saved: " and the
// system's message for the failure.
void write(const QString& path, QByteArrayView data);

} // namespace vantrelle::SavedFile
