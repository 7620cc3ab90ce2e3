#pragma once

// Whether the person at the computer is its owner: the desktop asks them for their password in
// its own dialog. The interface lets tests stand a fake in for the desktop.

#include <QFuture>

namespace vantrelle {

class OwnerCheck {
  public:
    // `owner`: they authenticated. `refused`: they were asked and cancelled, or failed.
    // `unavailable`: nobody could be asked at all (no desktop service to ask, nothing on the
    // desktop to show the dialog), which the user is told, since nothing else would show.
    enum class Outcome { owner, refused, unavailable };

    virtual ~OwnerCheck() = default;

    // Asks the owner to authenticate so that their secret key may be shown. Never blocks the
    // calling thread; attach a continuation with a context object to come back to it.
    virtual QFuture<Outcome> check() = 0;
};

} // namespace vantrelle
