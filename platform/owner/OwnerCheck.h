#pragma once

// Whether the person at the computer is its owner: the desktop asks them for their password in
// its own dialog. The interface lets tests stand a fake in for the desktop.

#include <QFuture>

namespace vantrelle {

class OwnerCheck {
  public:
    virtual ~OwnerCheck() = default;

    // Asks the owner to authenticate so that their secret key may be shown. The future answers
    // true only when they did; a refusal, a cancel and a check that could not be made at all
    // (no desktop service to ask) all answer false. Never blocks the calling thread; attach a
    // continuation with a context object to come back to it.
    virtual QFuture<bool> check() = 0;
};

} // namespace vantrelle
