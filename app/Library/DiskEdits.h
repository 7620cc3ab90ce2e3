#pragma once

// The changes the application makes to a held disk, each as an edit that the Library's
// `change` runs on a copy of the disk with the user's key: adding files, setting the label,
// erasing the contents, saving the README and removing an attachment. An edit that throws
// leaves the held disk as it was, so none of them needs to undo a partial change.

#include "core/Bytes.h"
#include "core/Disk.h"
#include "core/KeyPair.h"

#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vantrelle {

// Changes `disk` in place, or throws a core error or an `AppError` with the sentence to show.
using DiskEdit = std::function<void(Disk& disk, const KeyPair& key)>;

namespace DiskEdits {

// Attaches the files at `paths` (the file system's own bytes) in that order, each under its
// last path component, byte for byte, with its modification time in whole seconds. A folder
// is refused with its name and " is a folder. A disk has no folders; attach a zip of it
// instead."; the first file that cannot be read or attached ends the edit, so either all
// are added or none. A name that is not UTF-8 is refused by the volume's name rule.
DiskEdit addFiles(QByteArrayList paths);
// The same for paths in Qt's form.
DiskEdit addFiles(const QStringList& paths);
// Signs and sets new label pixels; only the holder may.
DiskEdit setLabel(Bytes pixels);
// Removes the README and every attachment; the label and the history stay.
DiskEdit erase();
// Replaces the README with the editor's RTF bytes (or removes it when empty).
DiskEdit saveReadme(Bytes rtf);
// Removes the attachment with this name; a name the disk does not hold changes nothing.
DiskEdit removeAttachment(QString name);

} // namespace DiskEdits

} // namespace vantrelle
