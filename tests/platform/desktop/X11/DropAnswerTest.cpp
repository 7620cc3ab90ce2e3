// The answers of the programs a drag is dropped on, on a display with a window manager as a
// desktop session has it. Each drag is a real one: Qt's own, carrying a picture with its hot
// spot in the middle as the outbox's tiles carry theirs, moved and let go of by a hand that
// works the display's pointer as a mouse does. Each receiver is a second client of the display,
// answering in a thread of its own as a program would.

#include "platform/desktop/DropAnswer.h"

#include <QDeadlineTimer>
#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRasterWindow>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantrelle::desktop {
namespace {

using namespace std::chrono_literals;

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

// Until everything sent on the connection has been handled by the display.
void roundTrip(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void setWindowProperty(xcb_connection_t* connection, xcb_window_t on, const char* name,
                       xcb_atom_t type, std::uint32_t value) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, on, atom(connection, name), type, 32, 1,
                        &value);
}

// Where the test's windows stand: the one a drag starts from, the ones it is dropped on, and a
// spot where the screen is bare.
const QPoint sourceSpot(1350, 150), dropSpot(200, 200), bareSpot(1000, 800);

// A program that takes drops (each test keeps its receivers, if closed, to its end: a window
// manager still busy with a window that has gone may take a new window of another client, which
// has the same number, for it): its window, on the screen at `at` (in a frame of the window
// manager's, or bypassing it), says which version of the protocol it speaks. It answers every
// position with "I would take it", and each drop as it was told to.
class Receiver {
  public:
    enum class Answer { takes, refuses, never, whenAsked };
    enum class Proxy {
        none,
        // A top-level window with XdndProxy to a window of the receiver's, and without or with
        // XdndAware of its own.
        plain,
        aware,
    };
    struct Options {
        std::uint32_t version = 5;
        Answer answer = Answer::takes;
        bool framed = false;
        Proxy proxy = Proxy::none;
        QPoint at = dropSpot;
        // A window of its own, taking no drops, shown over the release spot first.
        bool coveredByAPlainWindow = false;
        // Shows a window of its own over the drop's spot before it answers, as an alert would.
        bool coversOnDrop = false;
    };

    explicit Receiver(Options options)
        : options_(options), connection_(xcb_connect(nullptr, nullptr)) {
        status_ = atom(connection_, "XdndStatus");
        finished_ = atom(connection_, "XdndFinished");
        position_ = atom(connection_, "XdndPosition");
        enter_ = atom(connection_, "XdndEnter");
        leave_ = atom(connection_, "XdndLeave");
        drop_ = atom(connection_, "XdndDrop");
        copy_ = atom(connection_, "XdndActionCopy");
        quit_ = atom(connection_, "VANTRELLE_TEST_QUIT");
        // Where it tells its own thread to stop: a window never shown, which stays to the end.
        control_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, control_, rootOf(connection_), 0, 0, 1,
                          1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        window_ = xcb_generate_id(connection_);
        makeWindow(window_, options_.at, options_.framed);
        xcb_window_t aware = window_;
        if (options_.proxy != Proxy::none) {
            // The drops go to a window of the receiver's that is never shown.
            through_ = xcb_generate_id(connection_);
            xcb_create_window(connection_, XCB_COPY_FROM_PARENT, through_, rootOf(connection_), 0,
                              0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                              nullptr);
            std::lock_guard lock(mutex_);
            windows_.push_back(through_);
            for (const xcb_window_t on : {window_, through_})
                setWindowProperty(connection_, on, "XdndProxy", XCB_ATOM_WINDOW, through_);
            if (options_.proxy == Proxy::aware)
                setWindowProperty(connection_, window_, "XdndAware", XCB_ATOM_ATOM,
                                  options_.version >= 5 ? 3 : 5);
            aware = through_;
        }
        setWindowProperty(connection_, aware, "XdndAware", XCB_ATOM_ATOM, options_.version);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
        spot_ = shown(window_);
        if (options_.coveredByAPlainWindow) cover();
        thread_ = std::thread([this] { run(); });
    }

    ~Receiver() {
        sendToSelf(quit_);
        thread_.join();
        xcb_disconnect(connection_);
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // Where a drop on its window is let go.
    QPoint spot() const { return spot_; }
    xcb_window_t window() const { return window_; }

    // Whether it has answered a position of the drag at `at`, so that the drag may drop there.
    bool answeredAt(QPoint at) {
        std::lock_guard lock(mutex_);
        return lastAnswered_ == at;
    }
    int drops() {
        std::lock_guard lock(mutex_);
        return drops_;
    }
    // Waits until it has had `count` drops.
    bool waitForDrops(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return drops_ >= count; });
    }

    // Answers the oldest drop it holds.
    void answer(bool taken) {
        std::optional<Held> held;
        {
            std::lock_guard lock(mutex_);
            if (held_.empty()) return;
            held = held_.front();
            held_.pop_front();
        }
        finish(*held, taken);
    }

    // Sends an answer naming itself to a drag source that never dropped on it.
    void answerUnasked(xcb_window_t source) { finish({source, window_}, true); }
    xcb_window_t lastSource() {
        std::lock_guard lock(mutex_);
        return source_;
    }

    // Its windows go, as a program's do when it closes them: a drag finds them no more, and the
    // drops they held are never answered. The program stays, so that no other client comes with
    // its numbers.
    void close() {
        std::lock_guard lock(mutex_);
        for (const xcb_window_t window : windows_) xcb_destroy_window(connection_, window);
        windows_.clear();
        roundTrip(connection_);
    }

    // Its window goes, with the drops it held, and a new one comes with the same number in the
    // same place.
    void renew() {
        {
            std::lock_guard lock(mutex_);
            held_.clear();
        }
        xcb_destroy_window(connection_, window_);
        {
            std::lock_guard lock(mutex_);
            std::erase(windows_, window_);
        }
        makeWindow(window_, options_.at, options_.framed);
        setWindowProperty(connection_, window_, "XdndAware", XCB_ATOM_ATOM, options_.version);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
        spot_ = shown(window_);
    }

  private:
    struct Held {
        xcb_window_t source;
        xcb_window_t target;
    };

    void makeWindow(xcb_window_t window, QPoint at, bool framed) {
        {
            std::lock_guard lock(mutex_);
            windows_.push_back(window);
        }
        const screenInfo screen = this->screen();
        const std::uint32_t values[] = {screen.white, framed ? 0u : 1u};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen.root,
                          std::int16_t(at.x()), std::int16_t(at.y()), 120, 120, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (framed) {
            // Placed where the program asks, as a window manager does for a position the user
            // gave.
            std::uint32_t hints[18] = {};
            hints[0] = 1u | 2u;
            hints[1] = std::uint32_t(at.x());
            hints[2] = std::uint32_t(at.y());
            hints[3] = hints[4] = 120;
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window,
                                XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        }
    }

    struct screenInfo {
        xcb_window_t root;
        std::uint32_t white;
    };
    screenInfo screen() const {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        return {screen->root, screen->white_pixel};
    }

    // Waits for the window to be on the screen (in its frame, where the window manager put it);
    // the middle of it, where a drop on it is let go.
    QPoint shown(xcb_window_t window) {
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, window), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (viewable) break;
            std::this_thread::sleep_for(5ms);
        }
        // A window manager may still move the frame once it has shown it.
        std::this_thread::sleep_for(50ms);
        xcb_get_geometry_reply_t* size =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        const std::int16_t middleX = size ? std::int16_t(size->width / 2) : 0;
        const std::int16_t middleY = size ? std::int16_t(size->height / 2) : 0;
        std::free(size);
        xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
            connection_,
            xcb_translate_coordinates(connection_, window, rootOf(connection_), middleX, middleY),
            nullptr);
        const QPoint middle = at ? QPoint(at->dst_x, at->dst_y) : QPoint();
        std::free(at);
        return middle;
    }

    // A window of its own over the drop's spot, that takes no drops.
    void cover() {
        const xcb_window_t plain = xcb_generate_id(connection_);
        {
            std::lock_guard lock(mutex_);
            windows_.push_back(plain);
        }
        const screenInfo screen = this->screen();
        const std::uint32_t values[] = {screen.white, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, plain, screen.root,
                          std::int16_t(spot_.x() - 20), std::int16_t(spot_.y() - 20), 40, 40, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, plain);
        xcb_flush(connection_);
        shown(plain);
    }

    void sendToSelf(xcb_atom_t type) {
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = control_;
        message.type = type;
        xcb_send_event(connection_, false, control_, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

    void send(xcb_window_t to, xcb_atom_t type, xcb_window_t target, std::uint32_t flags,
              xcb_atom_t action) {
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = to;
        message.type = type;
        message.data.data32[0] = target;
        message.data.data32[1] = flags;
        message.data.data32[4] = action;
        if (type == finished_) message.data.data32[2] = action;
        xcb_send_event(connection_, false, to, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        // Handled by the display before anyone is told it was sent.
        roundTrip(connection_);
    }

    void finish(const Held& held, bool taken) {
        const bool says = options_.version >= 5;
        send(held.source, finished_, held.target, says && taken ? 1 : 0,
             says && taken ? copy_ : xcb_atom_t(XCB_ATOM_NONE));
    }

    void run() {
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
            const bool more = handle(*event);
            std::free(event);
            if (!more) return;
        }
    }

    bool handle(const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != XCB_CLIENT_MESSAGE) return true;
        const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
        if (message.type == quit_) return false;
        const xcb_window_t source = message.data.data32[0];
        if (message.type == position_) {
            // Sent from the source's own answer's window; the position is on the screen.
            send(source, status_, message.window, 1, copy_);
            std::lock_guard lock(mutex_);
            source_ = source;
            const std::uint32_t at = message.data.data32[2];
            lastAnswered_ = QPoint(int(at >> 16), int(at & 0xffff));
        } else if (message.type == enter_ || message.type == leave_) {
            // A new visit: what it answered before is not an answer to this drag.
            std::lock_guard lock(mutex_);
            lastAnswered_ = QPoint(-1, -1);
        } else if (message.type == drop_) {
            {
                std::lock_guard lock(mutex_);
                lastAnswered_ = QPoint(-1, -1);
            }
            const Held held{source, message.window};
            if (options_.coversOnDrop) cover();
            if (options_.answer == Answer::takes || options_.answer == Answer::refuses)
                finish(held, options_.answer == Answer::takes);
            std::lock_guard lock(mutex_);
            if (options_.answer == Answer::whenAsked) held_.push_back(held);
            ++drops_;
            changed_.notify_all();
        }
        return true;
    }

    Options options_;
    xcb_connection_t* connection_;
    xcb_atom_t status_, finished_, position_, enter_, leave_, drop_, copy_, quit_;
    xcb_window_t control_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
    xcb_window_t through_ = XCB_NONE;
    // The windows it made, but for the control one.
    std::vector<xcb_window_t> windows_;
    QPoint spot_;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    QPoint lastAnswered_;
    xcb_window_t source_ = XCB_NONE;
    int drops_ = 0;
    std::deque<Held> held_;
};

// The person's mouse: moves, buttons and the wheel, sent to the display as from the device.
class Hand {
  public:
    Hand() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~Hand() { xcb_disconnect(connection_); }
    Hand(const Hand&) = delete;
    Hand& operator=(const Hand&) = delete;

    // Moves in small steps, as a mouse does, a moment apart.
    void moveTo(QPoint to) {
        for (int part = 1; part <= 6; ++part) {
            const QPoint step = at_ + (to - at_) * part / 6;
            xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME,
                                rootOf(connection_), std::int16_t(step.x()), std::int16_t(step.y()),
                                XCB_NONE);
            roundTrip(connection_);
            std::this_thread::sleep_for(10ms);
        }
        at_ = to;
    }
    void press(std::uint8_t button = 1) { click(XCB_BUTTON_PRESS, button); }
    void release(std::uint8_t button = 1) { click(XCB_BUTTON_RELEASE, button); }
    // One step of the wheel each way.
    void wheel() {
        for (const std::uint8_t button : {4, 5}) {
            press(button);
            release(button);
            std::this_thread::sleep_for(20ms);
        }
    }
    // Holds the button over the receiver until it has said it would take the drop where the
    // pointer is. Qt asks again only when the pointer moves: it is nudged a pixel meanwhile, as
    // a hand does.
    bool holdUntilAnswered(Receiver& receiver) {
        const QDeadlineTimer deadline(10000);
        const QPoint spot = at_;
        while (!receiver.answeredAt(at_)) {
            if (deadline.hasExpired()) return false;
            at_ = at_ == spot ? spot + QPoint(1, 0) : spot;
            xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME,
                                rootOf(connection_), std::int16_t(at_.x()), std::int16_t(at_.y()),
                                XCB_NONE);
            roundTrip(connection_);
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

  private:
    void click(std::uint8_t type, std::uint8_t button) {
        xcb_test_fake_input(connection_, type, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, XCB_NONE);
        roundTrip(connection_);
    }

    xcb_connection_t* connection_;
    QPoint at_;
};

// A window of this application that drags start on; it would take a drop, and at the drop
// takes it or not.
class SourceWindow final : public QRasterWindow {
  public:
    bool takes = false;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkCyan);
    }
    bool event(QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            static_cast<QDropEvent*>(event)->setDropAction(Qt::CopyAction);
            event->accept();
            return true;
        case QEvent::Drop:
            static_cast<QDropEvent*>(event)->setDropAction(Qt::CopyAction);
            event->setAccepted(takes);
            return true;
        default:
            return QRasterWindow::event(event);
        }
    }
};

class DropAnswerTest : public testing::Test {
  protected:
    void SetUp() override {
        window.setGeometry(QRect(sourceSpot - QPoint(60, 60), QSize(120, 120)));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The window manager may have put it elsewhere.
        QTest::qWait(100);
    }

    // A drag from the window, which `path` moves and lets go of; what its exec returned.
    Qt::DropAction drag(const std::function<void(Hand&)>& path) {
        Hand hand;
        hand.moveTo(window.mapToGlobal(QPoint(60, 60)));
        hand.press();
        EXPECT_TRUE(QTest::qWaitFor([] { return QGuiApplication::mouseButtons() != 0; }));
        auto* drag = new QDrag(&window);
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(QStringLiteral("/nonexistent/disk.wembix"))});
        drag->setMimeData(data);
        QPixmap picture(76, 76);
        picture.fill(Qt::darkMagenta);
        drag->setPixmap(picture);
        drag->setHotSpot(QPoint(38, 38));
        std::thread moving;
        QTimer::singleShot(0, [&] {
            moving = std::thread([&] {
                path(hand);
                hand.release();
            });
        });
        watchDropAnswers();
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        moving.join();
        return action;
    }
    // A drag let go of over the receiver once it has said it would take it.
    Qt::DropAction dropOn(Receiver& receiver) {
        return drag([&](Hand& hand) {
            hand.moveTo(receiver.spot());
            EXPECT_TRUE(hand.holdUntilAnswered(receiver));
        });
    }

    // Everything the display had told this application before now has been taken: a drag
    // that sends nothing is told "not taken" only once all that came before it is.
    static void settled() {
        watchDropAnswers();
        bool told = false;
        awaitDropAnswer(Qt::IgnoreAction, [&](bool) { told = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return told; }));
    }

    struct Told {
        std::optional<bool> taken;
        int times = 0;
    };
    static std::function<void(bool)> into(Told& told) {
        return [&told](bool taken) {
            told.taken = taken;
            ++told.times;
        };
    }

    SourceWindow window;
};

// The drop goes to the window Qt finds, whatever lies over it or under the pointer: its answer
// is the drop's answer. Qt skips its own picture of the drag, looks through windows that take
// no drops, follows a proxy, and ends a drag only at the release of the button that started it.
TEST_F(DropAnswerTest, TheDropIsCreditedToTheWindowQtDroppedOn) {
    struct Case {
        const char* name;
        Receiver::Options receiver;
        bool wheelOnTheWay;
    };
    Receiver::Options framed;
    framed.framed = true;
    Receiver::Options covered;
    covered.coveredByAPlainWindow = true;
    Receiver::Options proxied;
    proxied.proxy = Receiver::Proxy::plain;
    Receiver::Options proxiedAware;
    proxiedAware.proxy = Receiver::Proxy::aware;
    const Case cases[] = {
        // Qt reads the pointer through X Input 2 on this display, as on a desktop's.
        {"only the drag's picture over the receiver, released as X Input 2 tells", {}, false},
        {"a plain window over the release point, above the receiver", covered, false},
        {"a top-level window with XdndProxy to the receiver and no XdndAware", proxied, false},
        {"a top-level window with XdndProxy to the receiver and XdndAware", proxiedAware, false},
        {"the receiver inside a window manager's frame", framed, false},
        {"a wheel step over the bare screen during the drag, then released on the receiver",
         {},
         true},
    };
    std::list<Receiver> receivers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver& receiver = receivers.emplace_back(c.receiver);
        Told told;
        const Qt::DropAction action = drag([&](Hand& hand) {
            if (c.wheelOnTheWay) {
                hand.moveTo(bareSpot);
                hand.wheel();
            }
            hand.moveTo(receiver.spot());
            EXPECT_TRUE(hand.holdUntilAnswered(receiver));
        });
        awaitDropAnswer(action, into(told));
        EXPECT_TRUE(receiver.waitForDrops(1));
        EXPECT_TRUE(QTest::qWaitFor([&] { return told.times > 0; }));
        EXPECT_EQ(told.taken, true);
        EXPECT_EQ(dropsAwaitingAnswer(), 0u);
        receiver.close();
    }
    {
        SCOPED_TRACE("released on the bare screen");
        Receiver& receiver = receivers.emplace_back(Receiver::Options());
        Told told;
        const Qt::DropAction action = drag([&](Hand& hand) {
            hand.moveTo(receiver.spot());
            EXPECT_TRUE(hand.holdUntilAnswered(receiver));
            hand.moveTo(bareSpot);
        });
        awaitDropAnswer(action, into(told));
        EXPECT_TRUE(QTest::qWaitFor([&] { return told.times > 0; }));
        EXPECT_EQ(told.taken, false);
        EXPECT_EQ(receiver.drops(), 0);
    }
}

TEST_F(DropAnswerTest, TheReceiversAnswerToTheDropSaysWhetherItTookIt) {
    struct Case {
        const char* name;
        Receiver::Options receiver;
        // What the drag is told, if anything.
        std::optional<bool> taken;
    };
    const auto with = [](std::uint32_t version, Receiver::Answer answer,
                         Receiver::Proxy proxy = Receiver::Proxy::none) {
        Receiver::Options options;
        options.version = version;
        options.answer = answer;
        options.proxy = proxy;
        return options;
    };
    Receiver::Options coversFirst;
    coversFirst.coversOnDrop = true;
    const Case cases[] = {
        {"version 5, taken", with(5, Receiver::Answer::takes), true},
        {"version 5, refused at the drop", with(5, Receiver::Answer::refuses), false},
        {"version 4, whose answer says nothing", with(4, Receiver::Answer::refuses), true},
        {"version 5 on its proxy, refused",
         with(5, Receiver::Answer::refuses, Receiver::Proxy::aware), false},
        {"version 3 on its proxy, saying nothing",
         with(3, Receiver::Answer::refuses, Receiver::Proxy::aware), true},
        {"showing a window over the drop's spot, then taking it", coversFirst, true},
        {"never answering", with(5, Receiver::Answer::never), std::nullopt},
    };
    std::list<Receiver> receivers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver& receiver = receivers.emplace_back(c.receiver);
        Told told;
        awaitDropAnswer(dropOn(receiver), into(told));
        EXPECT_TRUE(receiver.waitForDrops(1));
        settled();
        EXPECT_EQ(told.taken, c.taken);
        EXPECT_EQ(told.times, c.taken ? 1 : 0);
        EXPECT_EQ(dropsAwaitingAnswer(), c.taken ? 0u : 1u);
        receiver.close();
    }
    // The drop never answered went with its window.
    settled();
    EXPECT_EQ(dropsAwaitingAnswer(), 0u);
}

// An answer from a window the drop did not go to says nothing of it, even from a window the
// drag crossed; a drag that only passed over a window holding a drop takes none of its answer.
TEST_F(DropAnswerTest, AnswersFromWindowsTheDropDidNotGoToSayNothingOfIt) {
    Receiver::Options held;
    held.answer = Receiver::Answer::whenAsked;
    Receiver v(held);
    Receiver::Options aside;
    aside.at = dropSpot + QPoint(300, 0);
    Receiver w(aside);
    Told first, second;
    // Across W to V.
    awaitDropAnswer(drag([&](Hand& hand) {
                        hand.moveTo(w.spot());
                        EXPECT_TRUE(hand.holdUntilAnswered(w));
                        hand.moveTo(v.spot());
                        EXPECT_TRUE(hand.holdUntilAnswered(v));
                    }),
                    into(first));
    ASSERT_TRUE(v.waitForDrops(1));
    // W says it took a drop, and V's drop waits.
    w.answerUnasked(w.lastSource());
    settled();
    EXPECT_EQ(first.times, 0);
    // A second drag passes over V, holding the drop, and is let go of on the bare screen; V
    // takes the first drop meanwhile.
    awaitDropAnswer(drag([&](Hand& hand) {
                        hand.moveTo(v.spot());
                        EXPECT_TRUE(hand.holdUntilAnswered(v));
                        v.answer(true);
                        hand.moveTo(bareSpot);
                    }),
                    into(second));
    settled();
    EXPECT_EQ(first.taken, true);
    EXPECT_EQ(second.taken, false);
    EXPECT_EQ(dropsAwaitingAnswer(), 0u);
}

// A receiver's answers do not say which drop they are for, and one that holds several drops may
// answer them in any order: each drop is told its own answer or nothing, and a refusal is never
// taken for another drop's "taken". An answer that came before the second drop was sent can only
// be to the first.
TEST_F(DropAnswerTest, TwoDropsWaitingOnOneReceiverAreToldTheirOwnAnswersOrNothing) {
    struct Case {
        const char* name;
        // The receiver's answers, in the order it gives them.
        bool first;
        bool second;
        // Whether its first answer came while the second drag moved over it, before its drop.
        bool firstDuring;
    };
    const Case cases[] = {
        {"taken, refused", true, false, false},
        {"refused, taken", false, true, false},
        {"taken, taken", true, true, false},
        {"refused, refused", false, false, false},
        {"taken while the second drag moved over it, then refused", true, false, true},
        {"refused while the second drag moved over it, then taken", false, true, true},
    };
    std::list<Receiver> receivers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver::Options options;
        options.answer = Receiver::Answer::whenAsked;
        Receiver& receiver = receivers.emplace_back(options);
        Told told[2];
        awaitDropAnswer(dropOn(receiver), into(told[0]));
        ASSERT_TRUE(receiver.waitForDrops(1));
        awaitDropAnswer(drag([&](Hand& hand) {
                            hand.moveTo(receiver.spot());
                            EXPECT_TRUE(hand.holdUntilAnswered(receiver));
                            if (c.firstDuring) receiver.answer(c.first);
                        }),
                        into(told[1]));
        ASSERT_TRUE(receiver.waitForDrops(2));
        if (!c.firstDuring) receiver.answer(c.first);
        settled();
        EXPECT_EQ(told[0].times, c.firstDuring ? 1 : 0);
        EXPECT_EQ(told[1].times, 0);
        receiver.answer(c.second);
        settled();
        if (c.firstDuring) {
            EXPECT_EQ(told[0].taken, c.first);
            EXPECT_EQ(told[1].taken, c.second);
        } else {
            // Whichever drop each answer was for, no drop is told what the receiver did not
            // say of all of them.
            const std::optional<bool> both =
                c.first == c.second ? std::optional<bool>(c.first) : std::nullopt;
            EXPECT_EQ(told[0].taken, both);
            EXPECT_EQ(told[1].taken, both);
        }
        EXPECT_EQ(told[0].times + told[1].times,
                  told[0].taken.has_value() + told[1].taken.has_value());
        EXPECT_EQ(dropsAwaitingAnswer(), 0u);
        receiver.close();
    }
}

// A window that goes while it holds a drop never answers it: the drop is told nothing, and a
// window that comes later with the same number holds only its own drops.
TEST_F(DropAnswerTest, AWindowThatGoesForgetsTheDropsItHeld) {
    Receiver::Options options;
    options.answer = Receiver::Answer::whenAsked;
    Receiver receiver(options);
    Told told[2];
    awaitDropAnswer(dropOn(receiver), into(told[0]));
    ASSERT_TRUE(receiver.waitForDrops(1));
    settled();
    EXPECT_EQ(dropsAwaitingAnswer(), 1u);
    receiver.renew();
    awaitDropAnswer(dropOn(receiver), into(told[1]));
    ASSERT_TRUE(receiver.waitForDrops(2));
    receiver.answer(true);
    settled();
    EXPECT_EQ(told[0].times, 0);
    EXPECT_EQ(told[1].taken, true);
    EXPECT_EQ(dropsAwaitingAnswer(), 0u);
}

// Qt may have sent the drop out, and its receiver answered it, before the drag's exec returns
// (Qt then lets go of the drag and returns no action): the answer is the drag's once it asks.
// Here an earlier drop, waiting on another receiver, is answered after this one's answer has
// come in: once it is told, this one's answer has been taken.
TEST_F(DropAnswerTest, ADropAnsweredBeforeItsDragReturnedIsToldThatAnswer) {
    Receiver::Options held;
    held.answer = Receiver::Answer::whenAsked;
    held.at = dropSpot + QPoint(300, 0);
    Receiver earlier(held);
    std::list<Receiver> receivers;
    for (const bool takes : {true, false}) {
        SCOPED_TRACE(takes ? "taken" : "refused");
        Receiver::Options options;
        options.answer = takes ? Receiver::Answer::takes : Receiver::Answer::refuses;
        Receiver& receiver = receivers.emplace_back(options);
        Told first, told;
        awaitDropAnswer(dropOn(earlier), into(first));
        ASSERT_TRUE(earlier.waitForDrops(1));
        const Qt::DropAction action = drag([&](Hand& hand) {
            hand.moveTo(receiver.spot());
            EXPECT_TRUE(hand.holdUntilAnswered(receiver));
        });
        // Sent out as Qt's event loop would, and answered at once.
        xcb_flush(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
        ASSERT_TRUE(receiver.waitForDrops(1));
        earlier.answer(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.times > 0; }));
        awaitDropAnswer(action, into(told));
        EXPECT_TRUE(QTest::qWaitFor([&] { return told.times > 0; }));
        EXPECT_EQ(told.taken, takes);
        EXPECT_EQ(dropsAwaitingAnswer(), 0u);
        receiver.close();
    }
}

// A drop on a window of this application is answered as the drag returns, whatever another
// program's window said while the drag moved over it.
TEST_F(DropAnswerTest, ADropOnThisApplicationIsAnsweredAtOnce) {
    Receiver receiver({});
    for (const bool takes : {true, false}) {
        SCOPED_TRACE(takes ? "taken" : "refused");
        window.takes = takes;
        Told told;
        awaitDropAnswer(drag([&](Hand& hand) {
                            hand.moveTo(receiver.spot());
                            EXPECT_TRUE(hand.holdUntilAnswered(receiver));
                            hand.moveTo(window.mapToGlobal(QPoint(30, 30)));
                        }),
                        into(told));
        EXPECT_EQ(told.taken, takes);
        settled();
        EXPECT_EQ(told.times, 1);
        EXPECT_EQ(receiver.drops(), 0);
    }
}

} // namespace
} // namespace vantrelle::desktop
