#pragma once

// A lock file that one process at a time holds: an exclusive `flock` on the open file. The
// kernel lets the lock go with the process however it ends, so whether a holder is still alive
// never rests on a process number written in the file, which may by now belong to another
// program (another identity's Vantrelle among them). The file is made 0600 from the start
// and removed when its holder lets go.

#include <QString>

#include <memory>

namespace vantrelle {

class FolderLock {
  public:
    // Takes the lock at `path`, making the file when there is none. None when another open
    // file holds it (`held` is then set to true) or when no lock file can be made or opened
    // there (`held` set to false: a read-only or missing folder).
    static std::unique_ptr<FolderLock> take(const QString& path, bool* held = nullptr);

    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    FolderLock(QByteArray path, int fd);

    QByteArray path_;
    int fd_;
};

} // namespace vantrelle
