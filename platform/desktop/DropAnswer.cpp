#include "platform/desktop/DropAnswer.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QDrag>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vantrelle::desktop {

namespace {

// What xcb hands back is the caller's to free.
struct Free {
    void operator()(void* block) const { std::free(block); }
};
template <class T> using Owned = std::unique_ptr<T, Free>;

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
    const Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, false, std::uint16_t(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A window's property, reading at most `words` 32-bit values of it; null when the window has
// gone, and of type none when it lacks the property.
Owned<xcb_get_property_reply_t> property(xcb_connection_t* connection, xcb_window_t window,
                                         xcb_atom_t name, std::uint32_t words) {
    xcb_generic_error_t* error = nullptr;
    Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, false, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
        &error));
    // Taken here, the error of a window that has gone is not reported as the display's.
    const Owned<xcb_generic_error_t> gone(error);
    return reply;
}

bool hasProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name) {
    const Owned<xcb_get_property_reply_t> reply = property(connection, window, name, 0);
    return reply && reply->type != XCB_NONE;
}

// The first 32-bit value of a window's property; none when the window lacks it or is gone.
std::optional<std::uint32_t> firstValue(xcb_connection_t* connection, xcb_window_t window,
                                        xcb_atom_t name) {
    const Owned<xcb_get_property_reply_t> reply = property(connection, window, name, 1);
    if (!reply || reply->type == XCB_NONE || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

// The major opcode of the X Input extension, whose events carry the pointer's buttons when Qt
// uses it; zero without it.
std::uint8_t inputOpcode(xcb_connection_t* connection) {
    constexpr const char name[] = "XInputExtension";
    const Owned<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(
        connection, xcb_query_extension(connection, sizeof name - 1, name), nullptr));
    return reply && reply->present ? reply->major_opcode : 0;
}

// An X Input 2 pointer event as xcb hands it over, with its sequence widened into the 32-byte
// header (so the positions come 4 bytes later than on the wire).
struct InputEvent {
    std::uint8_t responseType;
    std::uint8_t extension;
    std::uint16_t sequence;
    std::uint32_t length;
    std::uint16_t eventType;
    std::uint16_t device;
    std::uint32_t time;
    std::uint32_t detail;
    std::uint32_t root;
    std::uint32_t event;
    std::uint32_t child;
    std::uint32_t fullSequence;
    // Fixed point, 16 bits after the point.
    std::int32_t rootX;
    std::int32_t rootY;
};
constexpr std::uint16_t inputButtonRelease = 5;

// Where the button that ended a drag was let go: the screen's root window and the point on it.
struct Spot {
    xcb_window_t root;
    std::int16_t x;
    std::int16_t y;
};

// Sees the receivers' messages to this application on their way to Qt, which handles them as
// it always does: nothing is taken from it.
//
// A drop goes to the window Qt finds under the pointer where the button was let go, and only
// that window's answer to it counts. A receiver's answer names the receiver, not the drop. Most
// receivers take one drop at a time, but one that asks first (whether to attach, where to
// upload) may hold several and finish them in any order. So the drops a window holds are
// answered together: once it has given as many answers as it holds drops, each is told the
// answer they all gave; when they differ, none is told, and each entry stays with its copy,
// since a refused disk must never be taken for a handed-over one.
class Answers final : public QObject, public QAbstractNativeEventFilter {
  public:
    explicit Answers(xcb_connection_t* connection)
        : connection_(connection), status_(atomNamed(connection, "XdndStatus")),
          finished_(atomNamed(connection, "XdndFinished")),
          aware_(atomNamed(connection, "XdndAware")), proxy_(atomNamed(connection, "XdndProxy")),
          input_(inputOpcode(connection)) {}

    void beforeDrag() {
        droppedHere_ = false;
        underWay_ = true;
        released_.reset();
        releaseTarget_.reset();
        spoke_.clear();
        during_.clear();
        // A drop inside this application goes to one of its widgets, with no message between
        // windows; the drag's target may still name a widget it left.
        qGuiApp->installEventFilter(this);
        // A drop whose window never answered a position is told nothing.
        unplaced_.reset();
    }

    void await(const QPointer<QDrag>& drag, Qt::DropAction action,
               std::function<void(bool)> answered) {
        qGuiApp->removeEventFilter(this);
        underWay_ = false;
        // Answers that came before the button was let go are to earlier drops; those that
        // came after may be to this one, so they are counted once it is placed. Without the
        // release seen, any of them may be.
        std::vector<Answer> during = std::exchange(during_, {});
        if (!released_)
            for (Answer& answer : during) answer.afterRelease = true;
        const std::optional<xcb_window_t> target = released_ ? releaseTarget_ : pointerTarget();
        for (const Answer& answer : during)
            if (!answer.afterRelease) count(answer.from, answer.flags);
        if (droppedHere_) {
            answered(action != Qt::IgnoreAction);
        } else if (action == Qt::IgnoreAction && !kept(drag)) {
            // Never dropped, or dropped and already let go of: Qt lets go of a drop once its
            // receiver's answer has come, and then returns no action, also for a drop that was
            // taken. An answer that the window under the release gave after it, beyond those its
            // earlier drops can take, is this drag's: from a window that answered the drag's
            // moves, the drop's own, which it is told; otherwise it may be to a drop of another
            // drag, and stands for a drop of its own, told nothing, so that it is never counted
            // for another. A drag with no such answer is told "not taken".
            const bool answeredSince = target && *target != XCB_NONE &&
                                       answersAfterRelease(during, *target) > holding(*target);
            if (answeredSince && released_ && spoke(*target)) {
                place(*target, std::move(answered));
            } else {
                answered(false);
                if (answeredSince) place(*target, nullptr);
            }
        } else if (!target) {
            // The display cannot say where the button was let go: told nothing.
        } else if (*target == XCB_NONE) {
            // No window under the release takes drops: nobody received it.
            answered(false);
        } else if (spoke(*target)) {
            place(*target, std::move(answered));
        } else {
            unplaced_.emplace(*target, std::move(answered));
        }
        for (const Answer& answer : during)
            if (answer.afterRelease) count(answer.from, answer.flags);
    }

    std::size_t awaiting() const {
        std::size_t drops = unplaced_ ? 1 : 0;
        for (const auto& [window, held] : receivers_)
            drops += std::size_t(std::count_if(held.drops.begin(), held.drops.end(),
                                               [](const auto& drop) { return bool(drop); }));
        return drops;
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Drop) droppedHere_ = true;
        return false;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE:
            heard(*reinterpret_cast<const xcb_client_message_event_t*>(event));
            break;
        case XCB_BUTTON_RELEASE: {
            const auto* release = reinterpret_cast<const xcb_button_release_event_t*>(event);
            letGo({release->root, release->root_x, release->root_y});
            break;
        }
        case XCB_GE_GENERIC: {
            const auto* input = reinterpret_cast<const InputEvent*>(event);
            if (input_ != 0 && input->extension == input_ && input->eventType == inputButtonRelease)
                letGo({input->root, std::int16_t(input->rootX >> 16),
                       std::int16_t(input->rootY >> 16)});
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            // A window gone with drops it never answered: they are told nothing, and a window
            // that comes later with its number starts afresh.
            const xcb_window_t gone =
                reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
            receivers_.erase(gone);
            if (unplaced_ && unplaced_->window == gone) unplaced_.reset();
            break;
        }
        default:
            break;
        }
        return false;
    }

  private:
    // What one window holds: its drops that wait for an answer (a drag told already is held
    // as nothing to tell), and the flags of its answers not yet counted against them.
    struct Held {
        std::vector<std::function<void(bool)>> drops;
        std::vector<std::uint32_t> answers;
        // The window its messages go through, if any: its answers may name that one.
        xcb_window_t proxy = XCB_NONE;
        // Whether its answer to a drop says whether it was taken.
        bool tells = true;
    };
    struct Answer {
        xcb_window_t from;
        std::uint32_t flags;
        bool afterRelease;
    };
    struct Unplaced {
        Unplaced(xcb_window_t window, std::function<void(bool)> answered)
            : window(window), answered(std::move(answered)) {}
        xcb_window_t window;
        std::function<void(bool)> answered;
    };

    void heard(const xcb_client_message_event_t& message) {
        if (message.format != 32) return;
        const xcb_window_t from = message.data.data32[0];
        if (from == XCB_NONE) return;
        if (message.type == status_) {
            spoke_.insert(from);
            // Released before the window under it had first answered: its answer to the last
            // position comes before its answer to the drop.
            if (unplaced_ && !underWay_ && answersFor(unplaced_->window, from)) {
                const Unplaced drop = *std::exchange(unplaced_, std::nullopt);
                place(drop.window, drop.answered);
            }
        } else if (message.type == finished_) {
            if (underWay_)
                during_.push_back({from, message.data.data32[1], released_.has_value()});
            else
                count(from, message.data.data32[1]);
        }
    }

    // The window is looked for as the button is let go, before Qt sends the drop: once the
    // receiver has it, a window of its own (an alert, a sheet) may come up over that point.
    void letGo(const Spot& spot) {
        if (!underWay_ || released_) return;
        released_ = spot;
        releaseTarget_ = dropTarget(spot);
    }

    // Whether messages naming `from` come from `window`, directly or through its proxy.
    bool answersFor(xcb_window_t window, xcb_window_t from) const {
        if (from == window) return true;
        const auto held = receivers_.find(window);
        const xcb_window_t proxy =
            held != receivers_.end() ? held->second.proxy : proxyOf(window).value_or(XCB_NONE);
        return proxy != XCB_NONE && proxy == from;
    }

    bool spoke(xcb_window_t window) const {
        return std::any_of(spoke_.begin(), spoke_.end(),
                           [&](xcb_window_t from) { return answersFor(window, from); });
    }

    // Whether Qt still holds a drag that ended with no action: it lets go of one it never
    // dropped as soon as the event loop allows, and of one it dropped only once a receiver's
    // answer has been paired with it.
    static bool kept(const QPointer<QDrag>& drag) {
        if (drag) QCoreApplication::sendPostedEvents(drag, QEvent::DeferredDelete);
        return !drag.isNull();
    }

    // The window under the pointer now, for a drag whose release was not seen.
    std::optional<xcb_window_t> pointerTarget() const {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const Owned<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(
            connection_, xcb_query_pointer(connection_, screen->root), nullptr));
        if (!pointer || !pointer->same_screen) return std::nullopt;
        return dropTarget(Spot{pointer->root, pointer->root_x, pointer->root_y});
    }

    // The window the drop went to, found as Qt finds it at `spot`: the first window that takes
    // drops on the way down from the screen's root to the point. None when no such window is
    // there; nothing when the display cannot say.
    std::optional<xcb_window_t> dropTarget(const Spot& spot) const {
        xcb_window_t from = spot.root;
        xcb_window_t window = spot.root;
        std::int16_t x = spot.x, y = spot.y;
        // Windows nest only so deep; a tree deeper than this is not one to guess in.
        for (int depth = 0; depth < 64; ++depth) {
            const Owned<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
                connection_, xcb_translate_coordinates(connection_, from, window, x, y), nullptr));
            if (!at) return std::nullopt;
            if (window != spot.root && hasProperty(connection_, window, aware_)) return window;
            if (at->child == XCB_NONE) {
                // Over the bare screen Qt offers the drop to the root window itself, which
                // takes it only when it speaks the protocol, directly or through a proxy.
                const bool root = window == spot.root &&
                                  (hasProperty(connection_, window, aware_) || proxyOf(window));
                return root ? window : xcb_window_t(XCB_NONE);
            }
            from = window;
            window = at->child;
            x = at->dst_x;
            y = at->dst_y;
        }
        return std::nullopt;
    }

    std::optional<xcb_window_t> proxyOf(xcb_window_t window) const {
        return firstValue(connection_, window, proxy_);
    }

    std::size_t holding(xcb_window_t window) const {
        const auto held = receivers_.find(window);
        return held == receivers_.end() ? 0 : held->second.drops.size();
    }

    std::size_t answersAfterRelease(const std::vector<Answer>& during, xcb_window_t window) const {
        return std::size_t(std::count_if(during.begin(), during.end(), [&](const Answer& answer) {
            return answer.afterRelease && answersFor(window, answer.from);
        }));
    }

    // Holds a drop for the window it went to, watching the window so that its drops are
    // forgotten if it goes.
    void place(xcb_window_t window, std::function<void(bool)> answered) {
        const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        const Owned<xcb_generic_error_t> gone(xcb_request_check(
            connection_, xcb_change_window_attributes_checked(connection_, window,
                                                              XCB_CW_EVENT_MASK, &structure)));
        // Gone already: it answers nothing, and the drop is told nothing.
        if (gone) return;
        const auto [held, first] = receivers_.try_emplace(window);
        if (first) {
            held->second.proxy = proxyOf(window).value_or(XCB_NONE);
            held->second.tells =
                tells(held->second.proxy != XCB_NONE ? held->second.proxy : window);
        }
        held->second.drops.push_back(std::move(answered));
    }

    // Counts an answer against the drops of the window it names; a window that holds none
    // answers a drop given up on, or none of this application's.
    void count(xcb_window_t from, std::uint32_t flags) {
        const auto held = std::find_if(receivers_.begin(), receivers_.end(), [&](const auto& one) {
            return one.first == from || one.second.proxy == from;
        });
        if (held == receivers_.end()) return;
        held->second.answers.push_back(flags);
        settle(held);
    }

    // Tells the window's drops their answer once it has answered each of them.
    void settle(std::map<xcb_window_t, Held>::iterator found) {
        if (found->second.answers.size() < found->second.drops.size()) return;
        Held held = std::move(found->second);
        receivers_.erase(found);
        const auto taken = [&](std::uint32_t flags) { return !held.tells || (flags & 1u) != 0; };
        const bool all = taken(held.answers.front());
        if (!std::all_of(held.answers.begin(), held.answers.end(),
                         [&](std::uint32_t flags) { return taken(flags) == all; }))
            return;
        for (std::function<void(bool)>& answered : held.drops)
            if (answered) tell(std::move(answered), all);
    }

    // The protocol version the drag spoke with the window is the one on its XdndAware property
    // (on its proxy's, when it has one), at most 5; from 5 on, the answer to a drop says
    // whether it was taken.
    bool tells(xcb_window_t aware) const {
        const std::optional<std::uint32_t> version = firstValue(connection_, aware, aware_);
        // A window that has gone answers nothing at all.
        return !version || *version >= 5;
    }

    // Once Qt has handled the message too, outside the display's event handling.
    void tell(std::function<void(bool)> answered, bool taken) {
        QMetaObject::invokeMethod(
            this, [answered = std::move(answered), taken] { answered(taken); },
            Qt::QueuedConnection);
    }

    xcb_connection_t* connection_;
    xcb_atom_t status_, finished_, aware_, proxy_;
    std::uint8_t input_;
    // Whether the drag under way or last ended was dropped on a widget of this application.
    bool droppedHere_ = false;
    // Whether a drag is under way.
    bool underWay_ = false;
    // Where its button was let go, once it was, and the window found there then.
    std::optional<Spot> released_;
    std::optional<xcb_window_t> releaseTarget_;
    // The windows that answered a position of the drag under way or last ended.
    std::set<xcb_window_t> spoke_;
    // The answers to drops that came while the drag was under way.
    std::vector<Answer> during_;
    // The last drag's drop, while the window it went to has not yet answered a position.
    std::optional<Unplaced> unplaced_;
    // The windows that hold drops.
    std::map<xcb_window_t, Held> receivers_;
};

// The application's one listener, made with its first drag on X11; it goes with the
// application, and its filter with it.
QPointer<Answers>& answers() {
    static QPointer<Answers> one;
    return one;
}

} // namespace

void watchDropAnswers() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    QPointer<Answers>& one = answers();
    if (!one) {
        one = new Answers(x11->connection());
        one->setParent(qGuiApp);
        qGuiApp->installNativeEventFilter(one);
    }
    one->beforeDrag();
}

void awaitDropAnswer(const QPointer<QDrag>& drag, Qt::DropAction action,
                     std::function<void(bool taken)> answered) {
    if (!answers()) return answered(action != Qt::IgnoreAction);
    answers()->await(drag, action, std::move(answered));
}

std::size_t dropsAwaitingAnswer() {
    return answers() ? answers()->awaiting() : 0;
}

} // namespace vantrelle::desktop
