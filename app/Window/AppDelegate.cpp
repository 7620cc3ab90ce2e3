/*
 * Queues opened paths until a library is attached, then passes the queue and later batches to
 * Receiving.
 */
#include "app/Window/AppDelegate.h"

#include "app/Window/Receiving.h"

#include <utility>

namespace vantrelle {

void AppDelegate::attach(LibraryAccess& library) {
    library_ = &library;
    // Emptied before receiving starts, so a nested or repeated attach cannot receive these paths
    // twice.
    const QStringList taken = std::exchange(waiting_, {});
    Receiving::receiveFiles(library, taken);
}

void AppDelegate::open(const QStringList& paths) {
    if (!library_) {
        waiting_.append(paths);
        return;
    }
    Receiving::receiveFiles(*library_, paths);
}

} // namespace vantrelle
