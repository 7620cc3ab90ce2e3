#include "platform/owner/PolkitOutcome.h"

#include "platform/owner/PolkitOwnerCheck.h"

#include <QtConcurrent/QtConcurrentRun>

#include <cstring>
#include <string>

#include <unistd.h>

namespace vantrelle {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using Object = std::unique_ptr<T, ObjectUnref>;

// Runs on a worker thread: the synchronous call runs polkit's asynchronous check in a main
// context of its own, so it needs nothing of the caller's event loop. It waits for as long as
// the owner looks at the agent's dialog, or for ever when polkit does not answer, until
// `cancellable` calls it off.
OwnerCheck::Outcome askPolkit(GCancellable* cancellable) {
    using polkitOutcome::Step;
    GError* error = nullptr;
    const auto failed = [&](Step step) {
        const OwnerCheck::Outcome outcome = polkitOutcome::ofError(step, *error);
        g_clear_error(&error);
        return outcome;
    };
    Object<PolkitAuthority> authority(polkit_authority_get_sync(cancellable, &error));
    if (!authority) return failed(Step::authority);
    // This process, looked up by its id together with its start time, so that a later process
    // with a reused id cannot take its place.
    Object<PolkitSubject> subject(polkit_unix_process_new_for_owner(getpid(), 0, getuid()));
    // Called off, the library also tells polkit, which closes the agent's dialog.
    Object<PolkitAuthorizationResult> result(polkit_authority_check_authorization_sync(
        authority.get(), subject.get(), PolkitOwnerCheck::action, nullptr,
        POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION, cancellable, &error));
    if (!result) return failed(Step::check);
    return polkitOutcome::ofResult(*result);
}

void cancelOther(GCancellable*, gpointer other) {
    g_cancellable_cancel(G_CANCELLABLE(other));
}

} // namespace

namespace polkitOutcome {

OwnerCheck::Outcome ofError(Step step, const GError& error) {
    using Outcome = OwnerCheck::Outcome;
    // Called off by the owner or by the checker going: nobody is left to tell.
    if (g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return Outcome::refused;
    // Getting the authority only connects to the system bus; polkit's absence shows later.
    if (step == Step::authority) return Outcome::noSystemBus;
    // The bus's own errors and the connection's: no polkit on the bus, none that could be
    // started, none that answered, or the bus gone.
    if (error.domain == G_DBUS_ERROR || error.domain == G_IO_ERROR) return Outcome::noService;
    // polkit answered, and says why it could not check. Its generic failure names our action
    // when it does not know it, since our policy file is not in polkit's folder: polkitd's
    // words, which it never translates.
    const std::string unknown =
        std::string("Action ") + PolkitOwnerCheck::action + " is not registered";
    if (g_error_matches(&error, POLKIT_ERROR, POLKIT_ERROR_FAILED) &&
        std::strstr(error.message, unknown.c_str()))
        return Outcome::notInstalled;
    // Every other answer comes from looking up this process, which polkit does before it
    // looks at the action: its id gone or taken by another process ("has been replaced"),
    // its file under /proc missing or unreadable (a file error) or its user not ours ("not
    // authorized"). That is how polkit sees a process in a container of its own, whose ids
    // are not those of the computer's.
    return Outcome::processNotFound;
}

OwnerCheck::Outcome ofResult(PolkitAuthorizationResult& result) {
    using Outcome = OwnerCheck::Outcome;
    if (polkit_authorization_result_get_is_authorized(&result)) return Outcome::owner;
    // A password would do, but no agent in the session could ask for it: polkit answers so
    // instead of showing a dialog. Otherwise the owner was asked and cancelled or failed.
    if (polkit_authorization_result_get_is_challenge(&result)) return Outcome::noAgent;
    return Outcome::refused;
}

} // namespace polkitOutcome

struct PolkitOwnerCheck::Cancel {
    Object<GCancellable> cancellable{g_cancellable_new()};
};

PolkitOwnerCheck::PolkitOwnerCheck() : closing_(std::make_shared<Cancel>()) {
    // A check holds its thread for as long as the password prompt is open; several may be.
    asking_.setMaxThreadCount(maximumWaiting);
}

PolkitOwnerCheck::~PolkitOwnerCheck() {
    g_cancellable_cancel(closing_->cancellable.get());
    // Cancelled, polkit returns at once; no thread outlives the checker.
    asking_.waitForDone();
}

OwnerCheck::Asking PolkitOwnerCheck::check() {
    auto own = std::make_shared<Cancel>();
    // On threads of its own, never Qt's global pool: that one reads the contact cards and
    // verifies the disks at start-up, and an open prompt must not hold them up.
    QFuture<Outcome> answer = QtConcurrent::run(&asking_, [closing = closing_, own] {
        // The checker going calls off every check, this one with it, and one that starts while
        // it goes at once.
        const gulong chained = g_cancellable_connect(
            closing->cancellable.get(), G_CALLBACK(cancelOther), own->cancellable.get(), nullptr);
        const Outcome outcome = askPolkit(own->cancellable.get());
        g_cancellable_disconnect(closing->cancellable.get(), chained);
        return outcome;
    });
    return {answer, [own] { g_cancellable_cancel(own->cancellable.get()); }};
}

} // namespace vantrelle
