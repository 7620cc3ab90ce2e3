/*
 * Defines functions under the C library's own names, so that file calls made by the program arrive
 * here first and are then forwarded to the real ones. Calls that change names ask mayChange, which
 * finds the current watcher, lets it number the change and run its callback, and stops the call
 * before it takes effect if it is to fail. The mode calls consult the watcher on their own terms.
 * The helper functions build snapshots and single failures on a FileFaults that lives only while
 * the action runs.
 */
#include "FileFaults.h"

#include <QFile>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrelle::test {
namespace {

std::atomic<FileFaults*> current = nullptr;
std::atomic<int> umasks = 0;
// A FileFaults callback that touches files itself is not watched.
thread_local bool inside = false;

// RTLD_NEXT finds the next definition after this program's own; calling by plain name would come
// straight back to the replacement and never end. The caller must spell out the function's type,
// as nothing checks it against the name.
template <typename Function> Function real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Runs the watcher's part of a change of `path` (or of either path of a rename); false when
// the change is to fail, errno then set.
bool mayChange(const char* path, const char* other = nullptr) {
    if (inside) return true;
    FileFaults* faults = FileFaults::watching(path);
    // The second path matters only if the first is not watched, so a rename within the folder
    // counts as one change.
    if (!faults && other) faults = FileFaults::watching(other);
    if (!faults) return true;
    // Set around the callback so that name changes it makes on this thread are neither numbered
    // nor failed.
    inside = true;
    const bool fails = faults->nextChangeFails();
    inside = false;
    // Set after the callback, whose own calls may overwrite errno.
    if (fails) errno = faults->error;
    return !fails;
}

} // namespace

int FileFaults::umaskCalls() {
    return umasks;
}

// The slash keeps siblings out: watching "/t/app" matches "/t/app/key" but not "/t/apples", nor
// the folder itself.
FileFaults::FileFaults(const QString& folder) : prefix_(QFile::encodeName(folder) + '/') {
    current = this;
}

FileFaults::~FileFaults() {
    current = nullptr;
}

// Compares text only: links, ".." and relative names are not resolved.
FileFaults* FileFaults::watching(const char* path) {
    FileFaults* faults = current.load();
    if (!faults || !path ||
        std::strncmp(path, faults->prefix_.constData(), size_t(faults->prefix_.size())) != 0)
        return nullptr;
    return faults;
}

bool FileFaults::nextChangeFails() {
    // A failed change uses up its number too. With failChange at 2, changes 0 and 1 go through,
    // the third fails, and later ones go through again.
    const int change = changes_++;
    if (beforeChange) beforeChange(change);
    return failEvery || failChange == change;
}

// An action that makes three changes leaves four copies, "0" to "3", the last being the finished
// state.
int copyAtEachChange(const QString& folder, const QString& copied, const QString& into,
                     const std::function<void()>& action) {
    const auto copy = [&](int change) {
        copyFolder(copied, into + u'/' + QString::number(change));
    };
    int changes = 0;
    {
        // The watcher's life ends with this block, so the count is read inside it and the final
        // copy runs unwatched.
        FileFaults faults(folder);
        faults.beforeChange = copy;
        action();
        changes = faults.changes();
    }
    copy(changes);
    return changes;
}

void failingChange(const QString& folder, int change, const std::function<void()>& action) {
    FileFaults faults(folder);
    faults.failChange = change;
    action();
}

void copyFolder(const QString& from, const QString& to) {
    namespace fs = std::filesystem;
    const fs::path target = QFile::encodeName(to).toStdString();
    // Creates only the last level of the target, so its parent must exist.
    fs::copy(QFile::encodeName(from).toStdString(), target,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // The lock names this running process: the copy is as a killed one leaves it, unlocked.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(target))
        if (entry.path().filename() == "lock") fs::remove(entry.path());
}

} // namespace vantrelle::test

using vantrelle::test::FileFaults;
using vantrelle::test::mayChange;

extern "C" {

int rename(const char* from, const char* to) noexcept {
    if (!mayChange(from, to)) return -1;
    return vantrelle::test::real<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
              unsigned flags) noexcept {
    // The folder descriptors play no part in the match, which looks at the two names alone.
    if (!mayChange(from, to)) return -1;
    return vantrelle::test::real<int (*)(int, const char*, int, const char*, unsigned)>(
        "renameat2")(fromFolder, from, toFolder, to, flags);
}

int link(const char* from, const char* to) noexcept {
    if (!mayChange(from, to)) return -1;
    return vantrelle::test::real<int (*)(const char*, const char*)>("link")(from, to);
}

int unlink(const char* path) noexcept {
    if (!mayChange(path)) return -1;
    return vantrelle::test::real<int (*)(const char*)>("unlink")(path);
}

int chmod(const char* path, mode_t mode) noexcept {
    // Noted before the real call, so an attempt that fails is listed as well.
    if (FileFaults* faults = FileFaults::watching(path)) faults->noteChmod(path);
    return vantrelle::test::real<int (*)(const char*, mode_t)>("chmod")(path, mode);
}

int fchmod(int fd, mode_t mode) noexcept {
    char path[4096] = {};
    // A descriptor carries no name, so its path is read from Linux's link for it under /proc.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminating zero; the zeroed buffer and the byte held back provide it.
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
    if (length > 0)
        if (FileFaults* faults = FileFaults::watching(path); faults && faults->failFchmod) {
            errno = *faults->failFchmod;
            return -1;
        }
    return vantrelle::test::real<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

mode_t umask(mode_t mask) noexcept {
    // Counts calls from every thread, watched folder or not.
    ++vantrelle::test::umasks;
    return vantrelle::test::real<mode_t (*)(mode_t)>("umask")(mask);
}
}
