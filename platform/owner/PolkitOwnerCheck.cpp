// polkit's headers come before Qt's: GIO names a struct field "signals", which Qt defines as a
// keyword.
#include <polkit/polkit.h>

#include "platform/owner/PolkitOwnerCheck.h"

#include <QtConcurrent/QtConcurrentRun>

#include <unistd.h>

namespace vantrelle {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using Object = std::unique_ptr<T, ObjectUnref>;

// Runs on a worker thread: the synchronous call runs polkit's asynchronous check in a main
// context of its own, so it needs nothing of the caller's event loop. It waits for as long as
// the owner looks at the agent's dialog.
OwnerCheck::Outcome askPolkit(GCancellable* cancellable) {
    using Outcome = OwnerCheck::Outcome;
    GError* error = nullptr;
    Object<PolkitAuthority> authority(polkit_authority_get_sync(cancellable, &error));
    if (!authority) {
        // No system bus or no polkit: the owner cannot be asked.
        g_clear_error(&error);
        return Outcome::unavailable;
    }
    // This process, looked up by its id together with its start time, so that a later process
    // with a reused id cannot take its place.
    Object<PolkitSubject> subject(polkit_unix_process_new_for_owner(getpid(), 0, getuid()));
    Object<PolkitAuthorizationResult> result(polkit_authority_check_authorization_sync(
        authority.get(), subject.get(), PolkitOwnerCheck::action, nullptr,
        POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION, cancellable, &error));
    if (!result) {
        // The action is not installed, or the check was cancelled.
        g_clear_error(&error);
        return Outcome::unavailable;
    }
    if (polkit_authorization_result_get_is_authorized(result.get())) return Outcome::owner;
    // A password would do, but no agent in the session could ask for it: polkit answers so
    // instead of showing a dialog. Otherwise the owner was asked and cancelled or failed.
    if (polkit_authorization_result_get_is_challenge(result.get())) return Outcome::unavailable;
    return Outcome::refused;
}

} // namespace

struct PolkitOwnerCheck::Cancel {
    Object<GCancellable> cancellable{g_cancellable_new()};
};

PolkitOwnerCheck::PolkitOwnerCheck() : cancel_(std::make_shared<Cancel>()) {
    // A check holds its thread for as long as the password prompt is open; several may be.
    asking_.setMaxThreadCount(maximumWaiting);
}

PolkitOwnerCheck::~PolkitOwnerCheck() {
    g_cancellable_cancel(cancel_->cancellable.get());
    // Cancelled, polkit returns at once; no thread outlives the checker.
    asking_.waitForDone();
}

QFuture<OwnerCheck::Outcome> PolkitOwnerCheck::check() {
    // On threads of its own, never Qt's global pool: that one reads the contact cards and
    // verifies the disks at start-up, and an open prompt must not hold them up.
    return QtConcurrent::run(&asking_,
                             [cancel = cancel_] { return askPolkit(cancel->cancellable.get()); });
}

} // namespace vantrelle
