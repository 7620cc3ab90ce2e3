#pragma once

// The data folder itself: where it is, the lock that lets one running Library at a time use
// it, the note of where the running application listens for later launches ("instance"), and
// the markers kept in it ("welcomed", "welcoming" while the welcome's help contact is owed,
// "key-noticed"). The held disks and the outbox keep their own files in it (`HeldDisks`,
// `Outbox`).

#include "app/Library/FolderLock.h"

#include <QString>

#include <memory>
#include <optional>

namespace vantrelle {

class DataFolder {
  public:
    // The folder at `path`, with its lock when the caller took it already (the application's
    // single-instance check). Touches nothing until `open`.
    DataFolder(QString path, std::unique_ptr<FolderLock> lock);

    // The lock file of a data folder, which chooses the one running instance that uses it.
    static QString lockFile(const QString& folder);
    // Takes a data folder's lock when no running process holds it; none otherwise, with
    // `held` saying whether a running process holds it (see `FolderLock::take`).
    static std::unique_ptr<FolderLock> lockFolder(const QString& folder, bool* held = nullptr);
    // Where the application that holds a data folder's lock listens for later launches, as it
    // noted it: a launch started with other surroundings (another runtime folder) finds it by
    // this. None when nothing is noted, or the note cannot be read. The note outlives its
    // writer: a launch that reads it tries the place, and a new holder notes its own.
    static std::optional<QString> listening(const QString& folder);
    // Notes where the holder of the lock listens; the note stays as it is when it says so
    // already. A failure is not reported: launches in the holder's own session still find it.
    static void noteListening(const QString& folder, const QString& socket);

    // Makes the folder and takes its lock unless it is held already. False when another
    // running process holds the lock: the folder is then shut. A folder that cannot be made,
    // or where no lock file can be made, is not in use: later writes report their own failure.
    bool open();

    const QString& path() const { return path_; }
    // Another running Library holds the folder: nothing here may read or write it.
    bool shut() const { return shut_; }
    // Whether this Library holds the lock, and so may tidy: without it, another Library could
    // be writing.
    bool locked() const { return lock_ != nullptr; }
    // The sentence that says the folder is in use.
    QString inUseSentence() const;

    // Removes the temporary files of marker writes that never finished.
    void removeLeftovers() const;

    // Whether the first-run key notice was shown here, and noting that it is (replacing any
    // file of that name; the outcome is not checked).
    bool keyNoticed() const;
    void noteKeyNoticed() const;
    // Writes the welcome marker once: false when it is there already, true when this call
    // made it or could not make it (a welcome is then still made in this run). Notes first
    // that the welcome is unfinished, until `noteWelcomeFinished`: its help contact is owed.
    bool noteWelcome() const;
    // Whether a welcome was begun and its help contact not stored (the process ended first).
    bool welcomeUnfinished() const;
    void noteWelcomeFinished() const;

  private:
    QString marker(const char* name) const;

    QString path_;
    std::unique_ptr<FolderLock> lock_;
    bool shut_ = false;
};

} // namespace vantrelle
