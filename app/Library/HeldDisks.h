#pragma once

// The held disks as stored: one file at rest per disk, "disks/<name>.wembix" under its disk
// name, with its label draft "disks/<name>.label" beside it, and the order file "order" in the
// data folder that lists the caddy's names, front first, one a line. The Library keeps the
// list in memory; this keeps its files.

#include "app/Library/HeldDisk.h"
#include "core/Bytes.h"
#include "core/Disk.h"

#include <QString>

#include <vector>

namespace vantrelle {

class HeldDisks {
  public:
    // The held disks of the data folder at `dataFolder`. Touches no file.
    explicit HeldDisks(const QString& dataFolder);

    // Makes the folder "disks"; a failure is left for later writes to report.
    void makeFolder() const;
    // Removes the temporary files of writes that never finished: of disk files, label drafts
    // and the order file. Only for the holder of the data folder's lock.
    void removeLeftovers() const;

    // Reads and verifies every stored held disk (on every processor), moves each file and its
    // draft to the disk's name, and orders them: disks the order file does not list first,
    // newest file first, then the listed ones in its order. A listed name that no loaded disk
    // has is passed over; a file that is no held disk at rest is skipped and left in place.
    std::vector<HeldDisk> load() const;
    // Removes the label drafts whose disk file is gone (thrown away or sent, cut off between
    // the two removals). Only after `load`, which may have moved a disk to its name, and only
    // for the holder of the data folder's lock.
    void removeLoneDrafts() const;

    // Stores a disk at rest under its disk name, replacing a file of that name. Throws
    // `AppError` ("The disk could not be saved: " and the system's message); nothing else
    // changes.
    void write(const Disk& disk) const;
    // Deletes the disk file and the label draft of this disk name; failures are not reported.
    // Any other name deletes nothing.
    void remove(const QString& name) const;
    // Where the label draft of the disk version with this name is kept. Touches no file.
    QString draftPath(const QString& name) const;
    // Keeps an encoded label draft beside its disk. Throws `AppError`, saying it was the draft.
    void writeDraft(const QString& name, const Bytes& draft) const;

    // Writes the order file from `disks`, front first, unless it lists them so already. Throws
    // `AppError` ("The order of your disks could not be saved: " and the system's message);
    // the old file then stays.
    void saveOrder(const std::vector<HeldDisk>& disks) const;

  private:
    QString dataFolder_;
    QString folder_;
    QString orderFile_;
};

} // namespace vantrelle
