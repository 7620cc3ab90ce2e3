#pragma once

// Crash points and failures of the file system for the Library's tests. This test program puts
// its own rename, renameat2, link, unlink, chmod, fchmod and umask in place of the C library's
// (see FileFaults.cpp); they pass every call through unchanged unless a FileFaults watches the
// folder that the call changes (umask is only counted).

#include <QString>
#include <QStringList>

#include <cerrno>
#include <functional>
#include <optional>

namespace vantrelle::test {

class FileFaults {
  public:
    // Watches the names under `folder`, an absolute path; one FileFaults at a time.
    explicit FileFaults(const QString& folder);
    ~FileFaults();
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;

    // Called before each change of a name under the folder (a rename, link or unlink) with
    // its number, from 0: the folder as it is at that moment is what a process killed there
    // leaves behind.
    std::function<void(int change)> beforeChange;
    // The change with this number fails with `error` instead of happening.
    std::optional<int> failChange;
    // Every change fails.
    bool failEvery = false;
    int error = ENOSPC;
    // While set, fchmod of a file under the folder fails with this error.
    std::optional<int> failFchmod;

    // How many changes were made or failed so far.
    int changes() const { return changes_; }
    // The paths under the folder whose mode was changed by path (chmod).
    const QStringList& chmodded() const { return chmodded_; }

    // How many times anything in this process set the umask, since the program started.
    static int umaskCalls();

    // For the replaced calls only.
    static FileFaults* watching(const char* path);
    bool nextChangeFails();
    void noteChmod(const char* path) { chmodded_ << QString::fromLocal8Bit(path); }

  private:
    QByteArray prefix_;
    int changes_ = 0;
    QStringList chmodded_;
};

// Runs `action` while watching `folder`, and copies `copied` (a folder inside it) to
// "<into>/<n>" before each change n and to "<into>/<changes>" after the last. Returns how many
// changes `action` made.
int copyAtEachChange(const QString& folder, const QString& copied, const QString& into,
                     const std::function<void()>& action);

// Runs `action` with the change numbered `change` under `folder` failing as on a full disk.
void failingChange(const QString& folder, int change, const std::function<void()>& action);

// Copies the folder `from`, with everything in it (hidden files, links as links), to `to`,
// leaving out the data folder's lock file, as a killed process leaves it stale.
void copyFolder(const QString& from, const QString& to);

} // namespace vantrelle::test
