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

// The first 32-bit value of a window's property; none when the window lacks it or is gone.
std::optional<std::uint32_t> firstValue(xcb_connection_t* connection, xcb_window_t window,
                                        xcb_atom_t name) {
    xcb_generic_error_t* error = nullptr;
    const Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, false, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
        &error));
    // Taken here, the error of a window that has gone is not reported as the display's.
    const Owned<xcb_generic_error_t> gone(error);
    if (!reply || reply->type == XCB_NONE || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

// Sees the receivers' messages to this application on their way to Qt, which handles them as
// it always does: nothing is taken from it.
//
// A receiver's answer to a drop names the receiver, not the drop. Most receivers take one drop
// at a time, but one that asks first (whether to attach, where to upload) may hold several and
// finish them in any order. So the drops a receiver holds are answered together: once it has
// given as many answers as it holds drops, each is told the answer they all gave; when they
// differ, none is told, and each entry stays with its copy, since a refused disk must never be
// taken for a handed-over one.
class Answers final : public QObject, public QAbstractNativeEventFilter {
  public:
    explicit Answers(xcb_connection_t* connection)
        : connection_(connection), status_(atomNamed(connection, "XdndStatus")),
          finished_(atomNamed(connection, "XdndFinished")),
          aware_(atomNamed(connection, "XdndAware")), proxy_(atomNamed(connection, "XdndProxy")) {}

    void beforeDrag() {
        lastStatus_ = XCB_NONE;
        droppedHere_ = false;
        underWay_ = true;
        // A drop inside this application goes to one of its widgets, with no message between
        // windows; the drag's target may still name a widget it left.
        qGuiApp->installEventFilter(this);
        // A drop whose receiver never answered a position is not told from this drag's.
        unplaced_ = nullptr;
        // Answers from a window that holds no drop came before any drop they could answer.
        std::erase_if(receivers_, [](const auto& held) { return held.second.drops.empty(); });
    }

    void await(const QPointer<QDrag>& drag, Qt::DropAction action,
               std::function<void(bool)> answered) {
        qGuiApp->removeEventFilter(this);
        underWay_ = false;
        if (droppedHere_) {
            answered(action != Qt::IgnoreAction);
        } else if (action == Qt::IgnoreAction && !dropped(drag)) {
            answered(false);
        } else if (lastStatus_ == XCB_NONE) {
            unplaced_ = std::move(answered);
        } else {
            hold(lastStatus_, std::move(answered));
        }
        // An answer that came while the drag was under way may have been to its drop as well
        // as to an earlier one: answers are counted against drops only once the drag is over.
        std::vector<xcb_window_t> answering;
        for (const auto& [receiver, held] : receivers_) answering.push_back(receiver);
        for (const xcb_window_t receiver : answering) settle(receiver);
    }

    std::size_t awaiting() const {
        std::size_t drops = unplaced_ ? 1 : 0;
        for (const auto& [receiver, held] : receivers_) drops += held.drops.size();
        return drops;
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Drop) droppedHere_ = true;
        return false;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (client->format != 32) return false;
        const xcb_window_t from = client->data.data32[0];
        if (client->type == status_ && from != XCB_NONE) {
            lastStatus_ = from;
            // Released before the window under it had first answered: the drop went to this
            // window, whose answer to the last position comes before its answer to the drop.
            if (unplaced_ && !underWay_) {
                hold(from, std::exchange(unplaced_, nullptr));
                settle(from);
            }
        } else if (client->type == finished_ && from != XCB_NONE) {
            receivers_[from].answers.push_back(client->data.data32[1]);
            settle(from);
        }
        return false;
    }

  private:
    // What one receiver holds: its drops that wait for an answer, and the flags of its answers
    // not yet counted against them.
    struct Held {
        std::vector<std::function<void(bool)>> drops;
        std::vector<std::uint32_t> answers;
        // Whether its answer to a drop says whether it was taken.
        bool tells = true;
    };

    // Whether a drag that ended with no action was dropped all the same: Qt ends a drag with no
    // action when the receiver's last answer while it moved said no, even one that came in
    // after the drop message had gone out. Qt lets go of a drag it never dropped as soon as the
    // event loop allows, and of one it dropped only once a receiver's answer has been paired
    // with it, first in, first out among the drops on that receiver.
    bool dropped(const QPointer<QDrag>& drag) {
        if (lastStatus_ == XCB_NONE) return false;
        if (drag) QCoreApplication::sendPostedEvents(drag, QEvent::DeferredDelete);
        if (drag) return true;
        // Gone with the drag's own loop: answered, if the receiver has given an answer more
        // than the earlier drops it holds can take; otherwise never dropped.
        const auto held = receivers_.find(lastStatus_);
        return held != receivers_.end() && held->second.answers.size() > held->second.drops.size();
    }

    void hold(xcb_window_t receiver, std::function<void(bool)> answered) {
        Held& held = receivers_[receiver];
        if (held.drops.empty()) held.tells = tells(receiver);
        held.drops.push_back(std::move(answered));
    }

    // Tells the receiver's drops their answer once it has answered each of them.
    void settle(xcb_window_t receiver) {
        if (underWay_) return;
        const auto found = receivers_.find(receiver);
        if (found == receivers_.end() || found->second.drops.empty() ||
            found->second.answers.size() < found->second.drops.size())
            return;
        Held held = std::move(found->second);
        receivers_.erase(found);
        const auto taken = [&](std::uint32_t flags) { return !held.tells || (flags & 1u) != 0; };
        const bool all = taken(held.answers.front());
        if (!std::all_of(held.answers.begin(), held.answers.end(),
                         [&](std::uint32_t flags) { return taken(flags) == all; }))
            return;
        for (std::function<void(bool)>& answered : held.drops) tell(std::move(answered), all);
    }

    // The protocol version the drag spoke with the receiver is the one on its XdndAware
    // property (on its proxy's, when it has one), at most 5; from 5 on, the answer to a drop
    // says whether it was taken.
    bool tells(xcb_window_t receiver) const {
        const std::optional<std::uint32_t> proxy = firstValue(connection_, receiver, proxy_);
        const std::optional<std::uint32_t> version =
            firstValue(connection_, proxy.value_or(receiver), aware_);
        // A receiver that has gone answers nothing at all.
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
    // The window that last answered a position of the drag under way or last ended.
    xcb_window_t lastStatus_ = XCB_NONE;
    // Whether the drag under way or last ended was dropped on a widget of this application.
    bool droppedHere_ = false;
    // Whether a drag is under way: its drop may still go to any receiver.
    bool underWay_ = false;
    // The last drag's drop, while the window it went to has not yet answered a position.
    std::function<void(bool)> unplaced_;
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
