#include "platform/desktop/DropAnswer.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QDrag>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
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
class Answers final : public QObject, public QAbstractNativeEventFilter {
  public:
    explicit Answers(xcb_connection_t* connection)
        : connection_(connection), status_(atomNamed(connection, "XdndStatus")),
          finished_(atomNamed(connection, "XdndFinished")),
          aware_(atomNamed(connection, "XdndAware")), proxy_(atomNamed(connection, "XdndProxy")) {}

    void beforeDrag() {
        lastStatus_ = XCB_NONE;
        early_.reset();
        droppedHere_ = false;
        // A drop inside this application goes to one of its widgets, with no message between
        // windows; the drag's target may still name a widget it left.
        qGuiApp->installEventFilter(this);
        // A drop whose receiver never answered a position is not told from this drag's.
        std::erase_if(drops_, [](const Drop& drop) { return drop.receiver == XCB_NONE; });
    }

    void await(const QPointer<QDrag>& drag, Qt::DropAction action,
               std::function<void(bool)> answered) {
        qGuiApp->removeEventFilter(this);
        if (droppedHere_) return answered(action != Qt::IgnoreAction);
        if (action != Qt::IgnoreAction) {
            expect(lastStatus_, std::move(answered));
            return;
        }
        // Qt's drag ends with no action when the receiver's last answer while it moved said no;
        // but one that comes in after the drop message has gone out counts too, and then the
        // drop is answered like any other. A drag whose drop was never sent Qt deletes at once;
        // one whose drop was sent, only after its answer, which this listener sees first.
        // A drag already gone was let go of in the drag's own loop: dropped and answered then,
        // or never dropped.
        if (lastStatus_ == XCB_NONE || (!drag && !(early_ && early_->from == lastStatus_)))
            return answered(false);
        const std::optional<std::uint64_t> waiting = expect(lastStatus_, std::move(answered));
        if (!waiting) return;
        connect(drag, &QObject::destroyed, this, [this, serial = *waiting] {
            const auto drop = std::find_if(drops_.begin(), drops_.end(),
                                           [&](const Drop& d) { return d.serial == serial; });
            if (drop == drops_.end()) return;
            std::function<void(bool)> answered = std::move(drop->answered);
            drops_.erase(drop);
            answered(false);
        });
    }

    std::size_t awaiting() const { return drops_.size(); }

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
            const auto unknown = std::find_if(drops_.begin(), drops_.end(), [](const Drop& drop) {
                return drop.receiver == XCB_NONE;
            });
            if (unknown != drops_.end()) {
                std::function<void(bool)> answered = std::move(unknown->answered);
                drops_.erase(unknown);
                expect(from, std::move(answered));
            }
        } else if (client->type == finished_) {
            finished(from, client->data.data32[1]);
        }
        return false;
    }

  private:
    struct Drop {
        // The window the drop went to, as it names itself in its answers; none until known.
        xcb_window_t receiver;
        // Whether its answer to the drop says whether it was taken.
        bool tells;
        std::function<void(bool)> answered;
        std::uint64_t serial;
    };
    struct Answer {
        xcb_window_t from;
        std::uint32_t flags;
    };

    // Waits for `receiver`'s answer; gives the drop's number, or none when it had answered
    // already, as a quick receiver may before Qt's drag has returned.
    std::optional<std::uint64_t> expect(xcb_window_t receiver, std::function<void(bool)> answered) {
        if (receiver != XCB_NONE)
            // A receiver answers its drops in turn: with a new one, an earlier one it has not
            // answered would be told from it only by guessing.
            std::erase_if(drops_, [&](const Drop& drop) { return drop.receiver == receiver; });
        const bool says = receiver == XCB_NONE || tells(receiver);
        if (early_ && early_->from == receiver) {
            tell(std::move(answered), !says || (early_->flags & 1u) != 0);
            early_.reset();
            return std::nullopt;
        }
        drops_.push_back({receiver, says, std::move(answered), ++made_});
        return made_;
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

    void finished(xcb_window_t receiver, std::uint32_t flags) {
        const auto drop = std::find_if(drops_.begin(), drops_.end(),
                                       [&](const Drop& d) { return d.receiver == receiver; });
        if (drop == drops_.end()) {
            early_ = Answer{receiver, flags};
            return;
        }
        std::function<void(bool)> answered = std::move(drop->answered);
        const bool taken = !drop->tells || (flags & 1u) != 0;
        drops_.erase(drop);
        tell(std::move(answered), taken);
    }

    // Once Qt has handled the message too, outside the display's event handling.
    void tell(std::function<void(bool)> answered, bool taken) {
        QMetaObject::invokeMethod(
            this, [answered = std::move(answered), taken] { answered(taken); },
            Qt::QueuedConnection);
    }

    xcb_connection_t* connection_;
    xcb_atom_t status_, finished_, aware_, proxy_;
    // The window that last answered a position of the drag under way or last ended, and an
    // answer to a drop that came before the drag had returned.
    xcb_window_t lastStatus_ = XCB_NONE;
    std::optional<Answer> early_;
    // Whether the drag under way or last ended was dropped on a widget of this application.
    bool droppedHere_ = false;
    std::vector<Drop> drops_;
    std::uint64_t made_ = 0;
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
