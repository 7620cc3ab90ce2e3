#pragma once

// The rules that every file in the data folder is kept by. A stored file is named by a disk
// name and an extension; it is read without following a symbolic link (the application never
// puts one there); it is renamed only to a name where nothing stands yet; and what an
// interrupted write leaves, a temporary file of one of our own names, is removed at start-up.
// The held disks, the outbox and the data folder's markers are all kept this way.

#include "core/Bytes.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <optional>

namespace vantrelle::StoredFiles {

// The disk file extension, "wembix".
const QString& extension();

ByteView viewOf(const QByteArray& bytes);

// A disk name: 64 lowercase hexadecimal digits. Nothing else names a file of ours.
bool isDiskName(const QString& name);
// Whether `name` is "<disk name>.<extension>" with one of `extensions`.
bool isStoredName(const QString& name, std::initializer_list<QLatin1StringView> extensions);

// The entries of a folder, hidden ones included, in the order the file system lists them. An
// unlistable folder has none.
QFileInfoList entriesOf(const QString& folder);
// The path without its last extension.
QString stemOf(const QFileInfo& info);
// A stored file's date for the order of the caddy and the outbox: its creation date where
// the file system keeps one, else its last change.
std::optional<QDateTime> creationOf(const QFileInfo& info);

// Reads a stored file, or none when it is missing, unreadable, not a regular file, a symbolic
// link (never followed) or larger than `limit`.
std::optional<QByteArray> read(const QString& path, qint64 limit);
// Whether anything is at `path` itself, a symbolic link not followed.
bool exists(const QString& path);

// Removes `path` when it is a regular file; anything else there is not ours to remove. A
// failure is not reported.
void removeRegular(const QString& path);
// Removes the file at `path`, whatever it is; a failure is not reported.
void removeQuietly(const QString& path);
// Removes from `folder` the temporary files of atomic writes that never finished, of the names
// that `owned` accepts. Only regular files: a symbolic link or anything else stays.
void removeTemporaries(const QString& folder, const std::function<bool(const QString&)>& owned);
// Removes the temporary files of atomic writes of the one file at `path` that never finished,
// beside it.
void removeTemporariesOf(const QString& path);
// The regular and system files of a folder, hidden ones included, in listing order.
QStringList filesIn(const QString& folder);

// Renames `path` and its companions with the given extensions to `name`, in the same folder,
// never over an existing file. A companion that is a symbolic link stays, and a rename that
// fails is skipped.
void moveFile(const QString& path, const QString& name, const QStringList& also);

} // namespace vantrelle::StoredFiles
