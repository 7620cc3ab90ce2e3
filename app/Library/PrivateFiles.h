#pragma once

// The application's private files: the data folder, the identity folder, the key file and the
// contacts file. Nobody but the user may read them, and no crash or full disk may leave one
// half written:
//
// - folders this module creates are 0700 (folders that already exist are left as they are);
// - files are 0600 from the moment they exist, whatever the umask (never widened later);
// - every write goes to a temporary file in the same folder (".<name>.XXXXXX", hidden, and
//   never with the target's extension, so folder scans do not pick it up), is flushed with
//   fsync, renamed over the target, and the folder is fsynced so the rename itself lasts;
// - a failure leaves the old file exactly as it was, removes the temporary file, and throws
//   an `AppError` with the system's own message for the error (`systemError`).
//
// Every function runs synchronously on the calling thread; none keeps state, so any thread
// may call them. Paths are absolute or relative to the current directory, in Qt's form.

#include "app/Library/AppError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vantrelle::PrivateFiles {

// Creates `folder` and every missing parent, each new one 0700. Succeeds when it exists
// already. Throws `AppError` (for example "Permission denied", or "File exists" when a file
// stands where a folder should be).
void makeFolder(const QString& folder);

// Replaces the file at `path` with `data`, or creates it, atomically (see above). Its folder
// must exist. Afterwards the file is 0600, also when an older one had other permissions.
// Throws `AppError`; the old file is then untouched.
void write(const QString& path, QByteArrayView data);

// Like `write`, but for files that must never be overwritten (marker files, a first key):
// returns false, changing nothing, when anything already exists at `path`; returns true once
// the complete file is in place. Two processes racing cannot both succeed. Throws `AppError`
// for every other failure.
bool create(const QString& path, QByteArrayView data);

// Whether a symbolic link named by a path is followed (files the user chose) or refused (the
// application's own files, where a link was never put by the application).
enum class Links { follow, refuse };

// The whole content of the regular file at `path`, or none when there is no such file.
// Refuses, before reading, a file larger than `limit` bytes ("File too large") and anything
// that is not a regular file (a folder: "Is a directory"; a pipe or device: "Not a regular
// file"), and with `Links::refuse` a symbolic link ("Too many levels of symbolic links").
// Never blocks on a pipe. Throws `AppError` for every other failure.
std::optional<QByteArray> read(const QString& path, qint64 limit, Links links = Links::follow);
// The same for a path in the file system's own bytes, which need not be valid UTF-8.
std::optional<QByteArray> read(const QByteArray& localPath, qint64 limit,
                               Links links = Links::follow);

// Like `read` with `Links::refuse`, for a file that holds a secret: one that others may read or
// write is made 0600 as it is read, as this module writes it. When its mode cannot be changed
// (another owner, a read-only file system) it is read all the same.
std::optional<QByteArray> readSecret(const QString& path, qint64 limit);

// Removes the file at `path`; a missing file is not an error. Throws `AppError`.
void remove(const QString& path);

} // namespace vantrelle::PrivateFiles
