#pragma once

// Whether the person at the computer is its owner: the desktop asks them for their password in
// its own dialog. The interface lets tests stand a fake in for the desktop.

#include <QFuture>
#include <QString>

#include <functional>
#include <utility>

namespace vantrelle {

class OwnerCheck {
  public:
    // `owner`: they authenticated. `refused`: they were asked and cancelled, or failed, or
    // the check was called off. The others: nobody could be asked at all, which the user is
    // told, since nothing else would show, with the cause found: no system bus to reach the
    // desktop's service over (`noSystemBus`), no service answering on it (`noService`), the
    // service not knowing our question (`notInstalled`), the service not finding this process
    // among the computer's, as when it runs in a container of its own (`processNotFound`),
    // nothing in the session to show its password dialog (`noAgent`), or polkit's own reason
    // for not checking that is none of these (`polkitSays`).
    enum class Outcome {
        owner,
        refused,
        noSystemBus,
        noService,
        notInstalled,
        processNotFound,
        noAgent,
        polkitSays
    };

    // What a check came to, with polkit's own words for `polkitSays`; any other outcome alone
    // is an answer.
    struct Answer {
        Outcome outcome;
        QString said;

        Answer(Outcome outcome, QString said = {}) : outcome(outcome), said(std::move(said)) {}
        friend bool operator==(const Answer&, const Answer&) = default;
    };

    // One check under way: the answer to come, and the way to call the check off. A check
    // called off ends soon after with `refused`, and the desktop's dialog closes; calling off
    // one that has ended changes nothing.
    struct Asking {
        QFuture<Answer> answer;
        std::function<void()> cancel;
    };

    virtual ~OwnerCheck() = default;

    // Asks the owner to authenticate so that their secret key may be shown, and waits for as
    // long as they take, which may be for ever when the desktop's service does not answer.
    // Never blocks the calling thread; attach a continuation with a context object to come back
    // to it.
    virtual Asking check() = 0;
};

} // namespace vantrelle
