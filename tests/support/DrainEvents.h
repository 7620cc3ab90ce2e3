#pragma once

// Runs what the event loop has to do now, rather than waiting a fixed time and hoping it is
// done: the posted events, the events they post in turn, the timers that are due and the
// deferred deletions, until nothing is left. Work that waits on another thread or on a timer
// not yet due is not waited for: wait for its result instead.

#include <QCoreApplication>
#include <QEventLoop>

namespace vantrelle::test {

inline void drainEvents() {
    // Given a limit, processEvents goes on until a pass finds nothing to do; the limit only
    // ends a loop that never runs dry.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 60000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace vantrelle::test
