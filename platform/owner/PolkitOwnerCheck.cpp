#include "platform/owner/PolkitOutcome.h"

#include "platform/owner/PolkitOwnerCheck.h"

#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

namespace vantrelle {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
template <typename T, typename Unref = ObjectUnref> using Object = std::unique_ptr<T, Unref>;
struct TextFree {
    void operator()(gchar* text) const { g_free(text); }
};
using Text = std::unique_ptr<gchar, TextFree>;

// polkit's authority on the system bus.
constexpr const char* service = "org.freedesktop.PolicyKit1";
constexpr const char* path = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* interface = "org.freedesktop.PolicyKit1.Authority";

// Runs on a worker thread. It waits for as long as the owner looks at the agent's dialog, or
// for ever when polkit does not answer, until `cancellable` calls it off.
OwnerCheck::Answer askPolkit(GCancellable* cancellable) {
    using polkitOutcome::Step;
    GError* error = nullptr;
    const auto failed = [&](Step step) {
        OwnerCheck::Answer answer = polkitOutcome::ofError(step, *error);
        g_clear_error(&error);
        return answer;
    };
    // Synchronous calls on the system bus run in a main context of their own and need nothing
    // of the caller's event loop. (polkit's library object for the authority is not made: it
    // would only watch polkit's signals, and what it subscribes for them outlives it.)
    Object<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, cancellable, &error));
    if (!bus) return failed(Step::authority);
    // polkit's errors come back as its own only once its library has named them to GDBus.
    polkit_error_quark();
    // This process, looked up by its id together with its start time, so that a later process
    // with a reused id cannot take its place: polkit's own form of a process.
    Object<PolkitSubject> process(polkit_unix_process_new_for_owner(getpid(), 0, getuid()));
    auto* self = POLKIT_UNIX_PROCESS(process.get());
    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&details, "{sv}", "pid",
                          g_variant_new_uint32(guint32(polkit_unix_process_get_pid(self))));
    g_variant_builder_add(&details, "{sv}", "start-time",
                          g_variant_new_uint64(polkit_unix_process_get_start_time(self)));
    g_variant_builder_add(&details, "{sv}", "uid",
                          g_variant_new_int32(polkit_unix_process_get_uid(self)));
    GVariant* subject = g_variant_new("(sa{sv})", "unix-process", &details);
    // Asked here rather than through the library, which reads polkit's reply without looking at
    // its type: whatever holds polkit's name could answer anything. Each check has a name of its
    // own by which it is called off.
    static std::atomic<unsigned> checks = 0;
    const std::string id = "vantrelle-check-" + std::to_string(++checks);
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), service, path, interface, "CheckAuthorization",
        g_variant_new("(@(sa{sv})s@a{ss}us)", subject, PolkitOwnerCheck::action,
                      g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0),
                      guint32(POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION), id.c_str()),
        nullptr, G_DBUS_CALL_FLAGS_NONE, G_MAXINT, cancellable, &error);
    if (!reply) {
        // Called off: polkit closes the agent's dialog once told, and nobody waits for its reply.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_dbus_connection_call(bus.get(), service, path, interface, "CancelCheckAuthorization",
                                   g_variant_new("(s)", id.c_str()), nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
            // Out before the connection may close with the last hold on it.
            g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
        }
        return failed(Step::check);
    }
    Object<GVariant, VariantUnref> answer(reply);
    // Any other reply is no answer of polkit's, and shows no key.
    if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("((bba{ss}))")))
        return OwnerCheck::Outcome::refused;
    gboolean authorized = false;
    gboolean challenge = false;
    g_variant_get(reply, "((bb@a{ss}))", &authorized, &challenge, nullptr);
    Object<PolkitAuthorizationResult> result(
        polkit_authorization_result_new(authorized, challenge, nullptr));
    return polkitOutcome::ofResult(*result);
}

// The sentence of an error that polkit sent, one of its own or one it names in its space,
// without the D-Bus name GDBus puts before it; none for any other error.
std::optional<QString> polkitsWords(const GError& error) {
    Text name(g_dbus_error_get_remote_error(&error));
    if (error.domain != POLKIT_ERROR &&
        !(name && g_str_has_prefix(name.get(), "org.freedesktop.PolicyKit1.Error.")))
        return std::nullopt;
    std::unique_ptr<GError, decltype(&g_error_free)> copy(g_error_copy(&error), &g_error_free);
    g_dbus_error_strip_remote_error(copy.get());
    const QString said = QString::fromUtf8(copy->message).simplified();
    if (said.isEmpty() && name) return QString::fromUtf8(name.get());
    return said;
}

void cancelOther(GCancellable*, gpointer other) {
    g_cancellable_cancel(G_CANCELLABLE(other));
}

} // namespace

namespace polkitOutcome {

OwnerCheck::Answer ofError(Step step, const GError& error) {
    using Outcome = OwnerCheck::Outcome;
    // Called off by the owner or by the checker going: nobody is left to tell.
    if (g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return Outcome::refused;
    // The first step only connects to the system bus; polkit's absence shows later.
    if (step == Step::authority) return Outcome::noSystemBus;
    // The bus's own errors: no polkit on the bus, none that could be started, none that
    // answered.
    if (error.domain == G_DBUS_ERROR) return Outcome::noService;
    // polkit answered, and says why it could not check. Its generic failure serves many causes,
    // told apart by polkitd's words, which it never translates: it names our action when it
    // does not know it, since our policy file is not in polkit's folder, and says that the
    // process under our id "has been replaced" when it finds another one there.
    const bool generic = g_error_matches(&error, POLKIT_ERROR, POLKIT_ERROR_FAILED);
    const std::string unknown =
        std::string("Action ") + PolkitOwnerCheck::action + " is not registered";
    if (generic && std::strstr(error.message, unknown.c_str())) return Outcome::notInstalled;
    // Looking up this process, which polkit does before it looks at the action, fails so when
    // our id is taken by another process, with a file error when it is gone (its file under
    // /proc missing or unreadable), and as "not authorized" when its user is not ours. That is
    // how polkit sees a process in a container of its own, whose ids are not those of the
    // computer's.
    if ((generic && std::strstr(error.message, "has been replaced")) ||
        g_error_matches(&error, POLKIT_ERROR, POLKIT_ERROR_NOT_AUTHORIZED) ||
        error.domain == G_FILE_ERROR)
        return Outcome::processNotFound;
    // Any other error of polkit's own, its generic failure for another cause or checks not
    // being supported, names a cause of its own, in its own words.
    if (std::optional<QString> said = polkitsWords(error))
        return {Outcome::polkitSays, std::move(*said)};
    // The connection's errors, and those of whatever holds polkit's name that are not polkit's:
    // none that answered as polkit does, or the bus gone.
    if (error.domain == G_IO_ERROR) return Outcome::noService;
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
    QFuture<Answer> answer = QtConcurrent::run(&asking_, [closing = closing_, own] {
        // The checker going calls off every check, this one with it, and one that starts while
        // it goes at once.
        const gulong chained = g_cancellable_connect(
            closing->cancellable.get(), G_CALLBACK(cancelOther), own->cancellable.get(), nullptr);
        Answer answer = askPolkit(own->cancellable.get());
        g_cancellable_disconnect(closing->cancellable.get(), chained);
        return answer;
    });
    return {answer, [own] { g_cancellable_cancel(own->cancellable.get()); }};
}

} // namespace vantrelle
