// The answers of the programs a drag is dropped on, as X11 delivers them. A receiver here is a
// second client of the display, with a window that says which version of the protocol it
// speaks; it sends its answers to a window of this application, as a drop's receiver sends them
// to the drag's source.

#include "platform/desktop/DropAnswer.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <optional>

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

xcb_window_t bareWindow(xcb_connection_t* connection) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    return window;
}

// The message every test receiver sends last: once this application has seen it, it has seen
// all that receiver sent before.
constexpr const char* mark = "VANTRELLE_TEST_MARK";

class Receiver {
  public:
    // A window that speaks `version`; with `proxy`, its drops go through a second window, whose
    // version is the one that counts, and its own says another.
    Receiver(std::uint32_t version, bool proxy) : connection_(xcb_connect(nullptr, nullptr)) {
        window_ = bareWindow(connection_);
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
    // Waits until everything `from` has sent has been seen here, and what it set off has run.
    void delivered(Receiver& from) {
        const int before = marks.seen;
        from.send(source, mark);
        ASSERT_TRUE(QTest::qWaitFor([&] { return marks.seen > before; }));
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
        Receiver& another = receivers.emplace_back(5, false);
        watchDropAnswers();
        if (!c.late) {
            receiver.send(source, "XdndStatus", 1, "XdndActionCopy");
            delivered(receiver);
        }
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
// when that answer came in after the drop message had gone out; Qt lets go of a drag it never
// dropped at once, and of one it dropped once the receiver has answered, either of which may
// happen before the drag has returned.
TEST_F(DropAnswerTest, ADragThatEndedWithNoActionIsToldByTheReceiverIfItWasDropped) {
    struct Case {
        const char* name;
        bool dropped;
        // Whether Qt let go of the drag (and the receiver answered) before it returned.
        bool goneBefore;
    };
    const Case cases[] = {
        {"never dropped", false, false},
        {"dropped, then taken", true, false},
        {"never dropped, let go of before the drag returned", false, true},
        {"dropped and taken before the drag returned", true, true},
    };
    std::list<Receiver> receivers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver& receiver = receivers.emplace_back(5, false);
        watchDropAnswers();
        receiver.send(source, "XdndStatus", 0);
        delivered(receiver);
        QPointer<QDrag> ended = new QDrag(qGuiApp);
        const auto answer = [&] {
            if (c.dropped) receiver.send(source, "XdndFinished", 1, "XdndActionCopy");
            delivered(receiver);
            delete ended.data();
        };
        if (c.goneBefore) answer();
        std::optional<bool> told;
        awaitDropAnswer(ended, Qt::IgnoreAction, [&](bool taken) { told = taken; });
        if (!c.goneBefore) {
            EXPECT_EQ(told, std::nullopt);
            answer();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(told, c.dropped);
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

// A receiver answers its drops in turn, and its answers do not say which drop they are for:
// a second drop on it takes the answer, and the first stays unanswered.
TEST_F(DropAnswerTest, ASecondDropOnTheSameReceiverTakesItsAnswer) {
    Receiver receiver(5, false);
    std::optional<bool> first, second;
    for (std::optional<bool>* told : {&first, &second}) {
        watchDropAnswers();
        receiver.send(source, "XdndStatus", 1, "XdndActionCopy");
        delivered(receiver);
        awaitDropAnswer(&drag, Qt::CopyAction, [told](bool taken) { *told = taken; });
    }
    receiver.send(source, "XdndFinished", 0);
    delivered(receiver);
    EXPECT_EQ(first, std::nullopt);
    EXPECT_EQ(second, false);
}

} // namespace
} // namespace vantrelle::desktop
