// The answers of the programs a drag is dropped on, as X11 delivers them. A receiver here is a
// second client of the display, with a window on the screen that says which version of the
// protocol it speaks; it sends its answers to a window of this application, as a drop's receiver
// sends them to the drag's source. Where the drag's button is let go comes as the display's
// message to that window too.

#include "platform/desktop/DropAnswer.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPoint>
#include <QPointer>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <optional>
#include <vector>

namespace vantrelle::desktop {
namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, false, std::uint16_t(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

xcb_window_t rootOf(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// A window of the given number, shown on the screen at `at` when there is one.
void makeWindow(xcb_connection_t* connection, xcb_window_t window,
                std::optional<QPoint> at = std::nullopt) {
    const QPoint corner = at.value_or(QPoint());
    const std::uint16_t side = at ? 100 : 1;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, rootOf(connection),
                      std::int16_t(corner.x()), std::int16_t(corner.y()), side, side, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    if (at) xcb_map_window(connection, window);
}

xcb_window_t bareWindow(xcb_connection_t* connection) {
    const xcb_window_t window = xcb_generate_id(connection);
    makeWindow(connection, window);
    return window;
}

// Where the test windows stand: the window a drop goes to, another one a drag crosses, and a
// spot where the screen is bare. A window made later stands above one made earlier.
const QPoint dropSpot(100, 100), crossedSpot(300, 100), bareSpot(1000, 700);

// The message every test receiver sends last: once this application has seen it, it has seen
// all that receiver sent before.
constexpr const char* mark = "VANTRELLE_TEST_MARK";

class Receiver {
  public:
    // A window that speaks `version`; with `proxy`, its drops go through a second window, whose
    // version is the one that counts, and its own says another.
    Receiver(std::uint32_t version, bool proxy, QPoint at = dropSpot)
        : connection_(xcb_connect(nullptr, nullptr)), version_(version), at_(at) {
        window_ = xcb_generate_id(connection_);
        makeWindow(connection_, window_, at_);
        xcb_window_t aware = window_;
        if (proxy) {
            const xcb_window_t through = bareWindow(connection_);
            const xcb_atom_t xdndProxy = atom(connection_, "XdndProxy");
            for (const xcb_window_t on : {window_, through})
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, on, xdndProxy,
                                    XCB_ATOM_WINDOW, 32, 1, &through);
            const std::uint32_t own = version >= 5 ? 3 : 5;
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_,
                                atom(connection_, "XdndAware"), XCB_ATOM_ATOM, 32, 1, &own);
            aware = through;
        }
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, aware,
                            atom(connection_, "XdndAware"), XCB_ATOM_ATOM, 32, 1, &version);
        xcb_flush(connection_);
    }
    ~Receiver() { xcb_disconnect(connection_); }

    // Where a drop on its window is let go.
    QPoint spot() const { return at_ + QPoint(50, 50); }
    xcb_window_t window() const { return window_; }

    // Its window goes, and a new one comes with the same number in the same place.
    void renew() {
        xcb_destroy_window(connection_, window_);
        makeWindow(connection_, window_, at_);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_,
                            atom(connection_, "XdndAware"), XCB_ATOM_ATOM, 32, 1, &version_);
        xcb_flush(connection_);
    }
    // Shows a window of its own over its window, one that takes no drops, as an alert or a
    // sheet the drop brings up would.
    void cover() {
        makeWindow(connection_, xcb_generate_id(connection_), at_);
        xcb_flush(connection_);
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    void send(xcb_window_t to, const char* type, std::uint32_t flags = 0,
              const char* action = nullptr) {
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = to;
        message.type = atom(connection_, type);
        message.data.data32[0] = window_;
        message.data.data32[1] = flags;
        message.data.data32[2] = action ? atom(connection_, action) : xcb_atom_t(XCB_ATOM_NONE);
        xcb_send_event(connection_, false, to, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

  private:
    xcb_connection_t* connection_;
    std::uint32_t version_;
    QPoint at_;
    xcb_window_t window_ = XCB_NONE;
};

class Marks final : public QAbstractNativeEventFilter {
  public:
    explicit Marks(xcb_atom_t type) : type_(type) {}
    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<const xcb_client_message_event_t*>(event)->type == type_)
            ++seen;
        return false;
    }
    int seen = 0;

  private:
    xcb_atom_t type_;
};

class DropAnswerTest : public testing::Test {
  protected:
    xcb_connection_t* const display =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    // Where the receivers send: a window of this application that Qt has no widget for, as the
    // drag source's window is.
    const xcb_window_t source = bareWindow(display);
    Marks marks{atom(display, mark)};
    QDrag drag{qGuiApp};

    void SetUp() override {
        xcb_flush(display);
        qGuiApp->installNativeEventFilter(&marks);
    }
    void TearDown() override {
        qGuiApp->removeNativeEventFilter(&marks);
        xcb_destroy_window(display, source);
        xcb_flush(display);
    }
    // The drag's button let go at `at`, as the display tells the window that holds the pointer.
    void release(QPoint at) {
        xcb_button_release_event_t event = {};
        event.response_type = XCB_BUTTON_RELEASE;
        event.detail = 1;
        event.root = rootOf(display);
        event.event = source;
        event.root_x = std::int16_t(at.x());
        event.root_y = std::int16_t(at.y());
        event.same_screen = 1;
        xcb_send_event(display, false, source, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = source;
        message.type = atom(display, mark);
        const int before = marks.seen;
        xcb_send_event(display, false, source, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(display);
        ASSERT_TRUE(QTest::qWaitFor([&] { return marks.seen > before; }));
    }
    // Waits until everything `from` has sent has been seen here, and what it set off has run.
    void delivered(Receiver& from) {
        const int before = marks.seen;
        from.send(source, mark);
        ASSERT_TRUE(QTest::qWaitFor([&] { return marks.seen > before; }));
        QCoreApplication::processEvents();
    }
    // The same, but leaving alone every object whose deletion is due (as Qt's drag leaves a drag
    // it has let go of until its event loop runs again).
    void arrived(Receiver& from) {
        const int before = marks.seen;
        from.send(source, mark);
        QDeadlineTimer deadline(5000);
        while (marks.seen <= before && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_GT(marks.seen, before);
        QCoreApplication::processEvents();
    }
};

TEST_F(DropAnswerTest, TheReceiversAnswerToTheDropSaysWhetherItTookIt) {
    struct Case {
        const char* name;
        std::uint32_t version;
        bool proxy;
        // Whether the receiver first answered a position only after the button was let go, and
        // whether it answered the drop before Qt's drag had returned.
        bool late;
        bool early;
        // The flags of its answer to the drop, if it sends one, and whether another window
        // sends it.
        std::optional<std::uint32_t> finished;
        bool byAnother;
        // What the source is told, if anything.
        std::optional<bool> taken;
    };
    const Case cases[] = {
        {"version 5, taken", 5, false, false, false, 1, false, true},
        {"version 5, refused at the drop", 5, false, false, false, 0, false, false},
        {"version 4, whose answer says nothing", 4, false, false, false, 0, false, true},
        {"version 5 on its proxy, refused", 5, true, false, false, 0, false, false},
        {"version 3 on its proxy, saying nothing", 3, true, false, false, 0, false, true},
        {"first answering after the release, then refusing", 5, false, true, false, 0, false,
         false},
        {"taking it before the drag has returned", 5, false, false, true, 1, false, true},
        {"never answering", 5, false, false, false, std::nullopt, false, std::nullopt},
        {"another window answering", 5, false, false, false, 1, true, std::nullopt},
    };
    // Each row's receivers stay on the display to the end: a window of one that has gone may
    // come back with the same number for another.
    std::list<Receiver> receivers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver& receiver = receivers.emplace_back(c.version, c.proxy);
        Receiver& another = receivers.emplace_back(5, false, crossedSpot);
        watchDropAnswers();
        if (!c.late) {
            receiver.send(source, "XdndStatus", 1, "XdndActionCopy");
            delivered(receiver);
        }
        release(receiver.spot());
        const auto answer = [&] {
            const bool says = c.version >= 5;
            (c.byAnother ? another : receiver)
                .send(source, "XdndFinished", says ? *c.finished : 0,
                      says && *c.finished ? "XdndActionCopy" : nullptr);
        };
        if (c.early) {
            answer();
            delivered(receiver);
        }
        const std::size_t waiting = dropsAwaitingAnswer();
        std::optional<bool> told;
        int tellings = 0;
        awaitDropAnswer(&drag, Qt::CopyAction, [&](bool taken) {
            told = taken;
            ++tellings;
        });
        EXPECT_EQ(dropsAwaitingAnswer(), waiting + (c.early ? 0 : 1));
        if (c.late) receiver.send(source, "XdndStatus", 1, "XdndActionCopy");
        if (c.finished && !c.early) answer();
        delivered(receiver);
        delivered(another);
        EXPECT_EQ(told, c.taken);
        EXPECT_EQ(tellings, c.taken ? 1 : 0);
        EXPECT_EQ(dropsAwaitingAnswer(), waiting + (c.taken ? 0 : 1));
    }
}

// Qt ends a drag with no action when the receiver's last answer while it moved said no, even
// when that answer came in after the drop message had gone out. It lets go of a drag it never
// dropped before the drag returns (the drag is deleted once the event loop runs again), and of
// one it dropped once a receiver's answer has been paired with it, first in, first out among the
// drops on that receiver. A drag still held was dropped and is told its receiver's answer; so is
// one let go of whose receiver, under the release, has answered since more than the earlier
// drops it holds; any other is told "not taken". A drag that only passed over a receiver that
// holds an earlier drop neither takes that drop's answer nor keeps it from the drop.
TEST_F(DropAnswerTest, ADragThatEndedWithNoActionIsToldByTheReceiverIfItWasDropped) {
    struct Case {
        const char* name;
        // Whether an earlier drop waits on the receiver, and whether this drag was dropped.
        bool earlier;
        bool dropped;
        // How many of the receiver's answers (each taking its drop) came before the drag
        // returned, and whether the rest came only once Qt had deleted what it let go of.
        int answeredBefore;
        bool afterLettingGo;
    };
    const Case cases[] = {
        {"never dropped", false, false, 0, false},
        {"dropped, then taken", false, true, 0, false},
        {"dropped and taken before the drag returned", false, true, 1, false},
        {"passing over a drop that is answered before Qt lets go of the drag", true, false, 0,
         false},
        {"passing over a drop that is answered once Qt has let go of the drag", true, false, 0,
         true},
        {"passing over a drop that is answered before the drag returned", true, false, 1, false},
        {"dropped where a drop waits", true, true, 0, false},
        {"dropped where a drop waits that is answered before the drag returned", true, true, 1,
         false},
        {"dropped where a drop waits, both answered before the drag returned", true, true, 2,
         false},
    };
    std::list<Receiver> receivers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver& receiver = receivers.emplace_back(5, false);
        // The drags Qt holds for the receiver's answers, oldest first.
        std::vector<QPointer<QDrag>> held;
        std::optional<bool> earlierTold, told;
        if (c.earlier) {
            watchDropAnswers();
            receiver.send(source, "XdndStatus", 1, "XdndActionCopy");
            delivered(receiver);
            release(receiver.spot());
            held.push_back(new QDrag(qGuiApp));
            awaitDropAnswer(held.back(), Qt::CopyAction, [&](bool taken) { earlierTold = taken; });
        }
        watchDropAnswers();
        receiver.send(source, "XdndStatus", 0);
        delivered(receiver);
        release(c.dropped ? receiver.spot() : bareSpot);
        QPointer<QDrag> ended = new QDrag(qGuiApp);
        if (c.dropped)
            held.push_back(ended);
        else
            ended->deleteLater();
        std::size_t answers = held.size();
        const auto answer = [&] {
            receiver.send(source, "XdndFinished", 1, "XdndActionCopy");
            arrived(receiver);
            held.front()->deleteLater();
            held.erase(held.begin());
            --answers;
        };
        for (int i = 0; i < c.answeredBefore; ++i) answer();
        awaitDropAnswer(ended, Qt::IgnoreAction, [&](bool taken) { told = taken; });
        if (!c.dropped) {
            EXPECT_EQ(told, false);
        }
        if (c.afterLettingGo) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        while (answers > 0) answer();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        EXPECT_EQ(told, c.dropped);
        if (c.earlier) {
            EXPECT_EQ(earlierTold, true);
        }
        EXPECT_EQ(dropsAwaitingAnswer(), 0u);
    }
}

// A drop on a widget of this application has been answered when the drag returns, whatever
// another program's window said while the drag moved over it.
TEST_F(DropAnswerTest, ADropOnThisApplicationIsAnsweredAtOnce) {
    Receiver receiver(5, false);
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::IgnoreAction}) {
        watchDropAnswers();
        receiver.send(source, "XdndStatus", 1, "XdndActionCopy");
        delivered(receiver);
        QMimeData data;
        QObject widget;
        QDropEvent drop(QPointF(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&widget, &drop);
        std::optional<bool> told;
        awaitDropAnswer(&drag, action, [&](bool taken) { told = taken; });
        EXPECT_EQ(told, action != Qt::IgnoreAction);
    }
}

// A receiver's answers do not say which drop they are for, and one that holds several drops may
// answer them in any order: each drop is told its own answer or nothing, and a refusal is never
// taken for another drop's "taken".
TEST_F(DropAnswerTest, TwoDropsWaitingOnOneReceiverAreToldTheirOwnAnswersOrNothing) {
    struct Case {
        const char* name;
        // The receiver's answers, in the order it gives them.
        bool first;
        bool second;
        // Whether its first answer came before the second drag had returned.
        bool firstEarly;
    };
    const Case cases[] = {
        {"taken, refused", true, false, false},
        {"refused, taken", false, true, false},
        {"taken, taken", true, true, false},
        {"refused, refused", false, false, false},
        {"taken while the second drag was under way, then refused", true, false, true},
        {"taken twice, the first while the second drag was under way", true, true, true},
    };
    std::list<Receiver> receivers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver& receiver = receivers.emplace_back(5, false);
        const std::size_t waiting = dropsAwaitingAnswer();
        const auto answer = [&](bool taken) {
            receiver.send(source, "XdndFinished", taken ? 1 : 0,
                          taken ? "XdndActionCopy" : nullptr);
            delivered(receiver);
        };
        std::optional<bool> told[2];
        for (std::optional<bool>& drop : told) {
            watchDropAnswers();
            receiver.send(source, "XdndStatus", 1, "XdndActionCopy");
            delivered(receiver);
            release(receiver.spot());
            if (c.firstEarly && &drop == &told[1]) answer(c.first);
            awaitDropAnswer(&drag, Qt::CopyAction, [&drop](bool taken) { drop = taken; });
        }
        if (!c.firstEarly) answer(c.first);
        EXPECT_EQ(told[0], std::nullopt);
        EXPECT_EQ(told[1], std::nullopt);
        answer(c.second);
        // Whichever drop each answer was for, no drop is told what the receiver did not say
        // of all of them.
        const std::optional<bool> both =
            c.first == c.second ? std::optional<bool>(c.first) : std::nullopt;
        EXPECT_EQ(told[0], both);
        EXPECT_EQ(told[1], both);
        EXPECT_EQ(dropsAwaitingAnswer(), waiting);
    }
}

// A drop goes to the window under the pointer where the button was let go, and only that
// window's answer is its answer. Here drag 1 crossed a window W that answers its positions late
// and was let go on V, which takes it; W's last answer comes after V's. V's answer to drop 1
// may come while a second drag runs, which V refuses if it is dropped there.
TEST_F(DropAnswerTest, AnswersFromWindowsTheDropDidNotGoToSayNothingOfIt) {
    struct Case {
        const char* name;
        // What the second drag does, if there is one.
        enum { none, droppedAndRefused, passesAndIsCancelled } second;
        // Whether V's answer to drop 1 came after the second drag's button was let go.
        bool afterRelease;
        // What each drop is told, if anything.
        std::optional<bool> first;
        std::optional<bool> then;
    };
    const Case cases[] = {
        {"W's status after V's, V takes the drop", Case::none, false, true, std::nullopt},
        {"V takes drop 1 while drag 2 runs, then refuses drag 2 dropped on it",
         Case::droppedAndRefused, false, true, false},
        {"V takes drop 1 once drag 2 is let go on it, then refuses drag 2", Case::droppedAndRefused,
         true, std::nullopt, std::nullopt},
        {"V takes drop 1 while drag 2 passes over it and is cancelled", Case::passesAndIsCancelled,
         false, true, false},
        {"V takes drop 1 after drag 2 passed over it and was let go on the bare screen",
         Case::passesAndIsCancelled, true, true, false},
    };
    std::list<Receiver> receivers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver& v = receivers.emplace_back(5, false, dropSpot);
        Receiver& w = receivers.emplace_back(5, false, crossedSpot);
        const std::size_t waiting = dropsAwaitingAnswer();
        std::optional<bool> first, then;
        watchDropAnswers();
        v.send(source, "XdndStatus", 1, "XdndActionCopy");
        delivered(v);
        w.send(source, "XdndStatus", 1, "XdndActionCopy");
        delivered(w);
        release(v.spot());
        awaitDropAnswer(&drag, Qt::CopyAction, [&](bool taken) { first = taken; });
        const auto takes = [&] {
            v.send(source, "XdndFinished", 1, "XdndActionCopy");
            delivered(v);
        };
        if (c.second == Case::none) {
            takes();
        } else {
            watchDropAnswers();
            v.send(source, "XdndStatus", 1, "XdndActionCopy");
            delivered(v);
            if (!c.afterRelease) takes();
            const bool dropped = c.second == Case::droppedAndRefused;
            release(dropped ? v.spot() : bareSpot);
            if (c.afterRelease) takes();
            // Qt lets go of a drag it never dropped as soon as its event loop runs again.
            QPointer<QDrag> second = new QDrag(qGuiApp);
            if (!dropped) second->deleteLater();
            awaitDropAnswer(second, dropped ? Qt::CopyAction : Qt::IgnoreAction,
                            [&](bool taken) { then = taken; });
            if (dropped) {
                v.send(source, "XdndFinished", 0);
                delivered(v);
            }
            delete second;
        }
        delivered(w);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(then, c.then);
        // A drop is never told "taken" by an answer that was not to it.
        EXPECT_NE(then, std::optional<bool>(true));
        // V has answered each drop it holds, and W holds none.
        EXPECT_EQ(dropsAwaitingAnswer(), waiting);
    }
}

// A window that goes while it holds a drop never answers it: the drop is told nothing, and a
// window that comes later with the same number holds only its own drops.
TEST_F(DropAnswerTest, AWindowThatGoesForgetsTheDropsItHeld) {
    Receiver receiver(5, false);
    const std::size_t waiting = dropsAwaitingAnswer();
    std::optional<bool> told[2];
    for (std::optional<bool>& drop : told) {
        if (&drop == &told[1]) {
            receiver.renew();
            delivered(receiver);
        }
        watchDropAnswers();
        receiver.send(source, "XdndStatus", 1, "XdndActionCopy");
        delivered(receiver);
        release(receiver.spot());
        awaitDropAnswer(&drag, Qt::CopyAction, [&drop](bool taken) { drop = taken; });
    }
    receiver.send(source, "XdndFinished", 1, "XdndActionCopy");
    delivered(receiver);
    EXPECT_EQ(told[0], std::nullopt);
    EXPECT_EQ(told[1], true);
    EXPECT_EQ(dropsAwaitingAnswer(), waiting);
}

// The receiver may show a window of its own over the point where the drop was let go (the
// alert or the sheet the drop brings up) before this application gets to look: the drop went
// to the window under the release, whose answer counts.
TEST_F(DropAnswerTest, AWindowShownOverTheDropAfterItWasLetGoChangesNothing) {
    Receiver receiver(5, false);
    std::optional<bool> told;
    watchDropAnswers();
    receiver.send(source, "XdndStatus", 1, "XdndActionCopy");
    delivered(receiver);
    release(receiver.spot());
    receiver.cover();
    delivered(receiver);
    awaitDropAnswer(&drag, Qt::CopyAction, [&told](bool taken) { told = taken; });
    receiver.send(source, "XdndFinished", 1, "XdndActionCopy");
    delivered(receiver);
    EXPECT_EQ(told, true);
}

} // namespace
} // namespace vantrelle::desktop
