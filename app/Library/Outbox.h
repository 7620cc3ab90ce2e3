#pragma once

// The outbox as stored: the folder "outgoing" of the data folder, three files per entry under
// its id: "<id>.wembix" the file exactly as sent, "<id>.kept" the kept copy at rest and
// "<id>.png" its picture when one was made. The kept copy makes the entry: a sent file or a
// picture without one belongs to no entry. The Library keeps the entries in memory; this keeps
// their files.

#include "app/Library/OutgoingDisk.h"

#include <QString>

#include <vector>

namespace vantrelle {

class Outbox {
  public:
    // The outbox of the data folder at `dataFolder`. Touches no file.
    explicit Outbox(const QString& dataFolder);

    // The entries whose sent file carries a hop and whose kept copy verifies, oldest first,
    // each moved to its kept copy's disk name. An entry that fails is skipped and its files
    // stay as they are.
    std::vector<OutgoingDisk> load() const;

    // Writes an entry's files: the sent file, then the kept copy, then the picture. Throws
    // `AppError` ("The disk for the outbox could not be saved: " and the system's message) when
    // the sent file or the kept copy cannot be written, leaving no file of the entry; a picture
    // that cannot be written is dropped from `entry`, which is whole without it.
    void store(OutgoingDisk& entry) const;
    // Deletes the files of the entry `id`, its kept copy first: cut off after it, the rest
    // belongs to no entry and the next start removes it, so an entry never comes back half.
    // Failures are not reported; an id that is no disk name deletes nothing.
    void remove(const QString& id) const;

    // Makes the folder "outgoing" at start-up; a failure is left for later writes to report.
    void makeFolder() const;
    // Removes what an interrupted run left: temporary files of writes that never finished,
    // and sent files and pictures without their kept copy. Only regular files of our own
    // names. Only for the holder of the data folder's lock.
    void removeLeftovers() const;

  private:
    QString path(const QString& id, const QString& extension) const;

    QString folder_;
};

} // namespace vantrelle
