#include "platform/desktop/DropAnswer.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <xcb/record.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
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

// Request numbers wrap at 2^32; any two compared here are far closer than half of that.
bool atOrAfter(std::uint32_t number, std::uint32_t than) {
    return std::int32_t(number - than) >= 0;
}

std::uint32_t word(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

constexpr std::uint8_t sendEventRequest = 25;
constexpr std::uint8_t recordedFromClient = 1;
constexpr std::uint8_t recordingStarted = 4;
constexpr std::uint8_t recordingEnded = 5;

// The requests this application's connection to the display sends to other programs' windows,
// as the display's RECORD extension reports them on a connection of our own, each with the
// number the display gave it.
class Recording {
  public:
    using Take = std::function<void(std::uint32_t number, std::span<const std::uint8_t> request)>;

    // None when the display cannot record, or does not say that it has started.
    static std::unique_ptr<Recording> start(xcb_connection_t* display) {
        std::unique_ptr<Recording> recording(new Recording(xcb_connect(nullptr, nullptr)));
        xcb_connection_t* const connection = recording->connection_;
        if (xcb_connection_has_error(connection)) return nullptr;
        const xcb_query_extension_reply_t* extension =
            xcb_get_extension_data(connection, &xcb_record_id);
        if (!extension || !extension->present) return nullptr;
        const Owned<xcb_record_query_version_reply_t> version(xcb_record_query_version_reply(
            connection, xcb_record_query_version(connection, 1, 13), nullptr));
        if (!version) return nullptr;
        const xcb_record_context_t context = xcb_generate_id(connection);
        xcb_record_range_t range = {};
        range.core_requests.first = range.core_requests.last = sendEventRequest;
        // Any number in a client's range names that client.
        const xcb_record_client_spec_t client = xcb_get_setup(display)->resource_id_base;
        const Owned<xcb_generic_error_t> refused(xcb_request_check(
            connection, xcb_record_create_context_checked(connection, context,
                                                          XCB_RECORD_H_TYPE_FROM_CLIENT_SEQUENCE, 1,
                                                          1, &client, &range)));
        if (refused) return nullptr;
        recording->cookie_ = xcb_record_enable_context(connection, context).sequence;
        xcb_flush(connection);
        // The first report says the recording has started: only then is every later request
        // of the application's sure to be recorded.
        bool started = false;
        const bool going = recording->waitFor([](std::uint32_t, std::span<const std::uint8_t>) {},
                                              [&] { started = true; }, [&] { return started; });
        return going && started ? std::move(recording) : nullptr;
    }

    ~Recording() { xcb_disconnect(connection_); }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    int descriptor() const { return xcb_get_file_descriptor(connection_); }

    // Gives `take` every request reported since the last call; false once the recording has
    // stopped.
    bool read(const Take& take) {
        return readAll(take, [] {});
    }

    // Reads until `done` holds, for at most a second; false once the recording has stopped.
    bool waitFor(const Take& take, const std::function<void()>& started,
                 const std::function<bool()>& done) {
        const QDeadlineTimer deadline(1000);
        while (!done()) {
            pollfd ready = {descriptor(), POLLIN, 0};
            const int left = int(deadline.remainingTime());
            if (left <= 0 || ::poll(&ready, 1, left) < 0) return true;
            if (!readAll(take, started)) return false;
        }
        return true;
    }

  private:
    explicit Recording(xcb_connection_t* connection) : connection_(connection) {}

    bool readAll(const Take& take, const std::function<void()>& started) {
        for (;;) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (!xcb_poll_for_reply(connection_, cookie_, &reply, &error))
                return !xcb_connection_has_error(connection_);
            const Owned<xcb_generic_error_t> failed(error);
            const Owned<xcb_record_enable_context_reply_t> report(
                static_cast<xcb_record_enable_context_reply_t*>(reply));
            if (!report || report->category == recordingEnded) return false;
            if (report->category == recordingStarted) started();
            if (report->category != recordedFromClient) continue;
            const std::span<const std::uint8_t> data(
                xcb_record_enable_context_data(report.get()),
                std::size_t(xcb_record_enable_context_data_length(report.get())));
            // Each request follows its number; its length, in words, is in its header (or,
            // for a big request, in the word after it).
            std::size_t at = 0;
            while (data.size() - at >= 8) {
                const std::uint32_t number = word(data, at);
                const std::span<const std::uint8_t> request = data.subspan(at + 4);
                std::uint16_t length;
                std::memcpy(&length, request.data() + 2, sizeof length);
                std::size_t words = length;
                if (words == 0 && request.size() >= 8) words = word(request, 4);
                if (words == 0 || words * 4 > request.size()) break;
                take(number, request.first(words * 4));
                at += 4 + words * 4;
            }
        }
    }

    xcb_connection_t* connection_;
    unsigned int cookie_ = 0;
};

// A drag of this application that asked for its answer, from before its exec to its telling.
struct Outcome {
    std::function<void(bool)> answered;
    std::optional<bool> taken;
    // Whether Qt sent it a drop, and whether it was dropped on a widget of this application.
    bool dropped = false;
    bool here = false;
};
using Drag = std::shared_ptr<Outcome>;

// Sees what Qt sends and what the receivers answer, and tells each drag its answer.
class Answers final : public QObject, public QAbstractNativeEventFilter {
  public:
    explicit Answers(xcb_connection_t* display)
        : display_(display), enter_(atomNamed(display, "XdndEnter")),
          drop_(atomNamed(display, "XdndDrop")), finished_(atomNamed(display, "XdndFinished")),
          mark_(atomNamed(display, "_VANTRELLE_DROP_MARK")) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(display_)).data;
        marks_ = xcb_generate_id(display_);
        xcb_create_window(display_, XCB_COPY_FROM_PARENT, marks_, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_flush(display_);
        recording_ = Recording::start(display_);
        if (!recording_) return;
        // A mark sent now must come back by both ways: otherwise the recording is of another
        // display than the application's, or says nothing of it.
        const std::uint32_t first = mark(Mark::sync);
        const bool going = recording_->waitFor(
            [this](std::uint32_t number, std::span<const std::uint8_t> request) {
                recorded(number, request);
            },
            [] {}, [&] { return recordedMark_ == first; });
        if (!going || recordedMark_ != first) {
            recording_.reset();
            return;
        }
        notifier_ = new QSocketNotifier(recording_->descriptor(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &Answers::readRecording);
    }

    ~Answers() override {
        xcb_destroy_window(display_, marks_);
        xcb_flush(display_);
    }

    void beforeDrag() {
        current_ = std::make_shared<Outcome>();
        // A drop inside this application goes to one of its widgets, with no message between
        // windows.
        qGuiApp->installEventFilter(this);
        if (recording_) begins_.emplace(mark(Mark::begin), current_);
    }

    void await(Qt::DropAction action, std::function<void(bool)> answered) {
        qGuiApp->removeEventFilter(this);
        const Drag drag = std::exchange(current_, nullptr);
        if (!drag) return;
        if (recording_) ends_.emplace(mark(Mark::end), drag);
        if (drag->here) {
            drag->taken = action != Qt::IgnoreAction;
            answered(*drag->taken);
        } else if (recording_) {
            drag->answered = std::move(answered);
            // Its receiver may have answered while Qt's drag still ran.
            if (drag->taken) tell(drag, *drag->taken);
        }
        // Nothing is known of a drag whose messages the display does not report: it is told
        // nothing.
    }

    std::size_t awaiting() const {
        std::size_t drags = 0;
        // A drag's answer is asked for once its exec has returned, and let go once told.
        const auto waits = [](const Drag& drag) { return drag && drag->answered; };
        for (const auto& [number, drag] : ends_) drags += waits(drag) ? 1 : 0;
        for (const auto& [window, held] : receivers_)
            drags += std::size_t(std::count_if(held.drops.begin(), held.drops.end(), waits));
        return drags;
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Drop && current_) current_->here = true;
        return false;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto& client = *reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (client.format != 32) break;
            if (client.type == mark_ && client.window == marks_) {
                // A mark back: everything Qt was told before it has been seen.
                echoed_ = client.data.data32[1];
                advance();
                return true;
            }
            if (client.type == finished_ && recording_ && client.data.data32[0] != XCB_NONE)
                told({Item::finished, event->full_sequence, client.data.data32[0], XCB_NONE,
                      client.data.data32[1]});
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto& destroyed = *reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            if (watched_.contains(destroyed.window))
                told({Item::gone, event->full_sequence, destroyed.window});
            break;
        }
        default:
            break;
        }
        return false;
    }

  private:
    // What Qt sent, or was told, with the number of the request the display had handled last
    // from it then.
    struct Item {
        enum Kind { enter, drop, mark, finished, gone } kind;
        std::uint32_t number;
        // The window a message names: an enter's or a drop's target, the window an answer
        // comes from, the window that went.
        xcb_window_t window = XCB_NONE;
        // Where an enter or a drop was sent: the target's proxy, or the target itself.
        xcb_window_t through = XCB_NONE;
        // An enter's protocol version, an answer's flags, a mark's number.
        std::uint32_t value = 0;
        // A mark's kind.
        std::uint32_t markKind = 0;
    };
    enum class Mark : std::uint32_t { sync, begin, end };

    // What one window holds: its drops that wait for an answer (those of drags this layer was
    // not asked about held as none), and the flags of its answers not yet counted against them.
    struct Held {
        std::vector<Drag> drops;
        std::vector<std::uint32_t> answers;
        // The window its messages went through, if not itself: its answers may name that one.
        xcb_window_t proxy = XCB_NONE;
        // Whether its answer to a drop says whether it was taken.
        bool tells = true;
    };

    // Sends a mark to our own window: it is recorded and comes back with the same number.
    std::uint32_t mark(Mark kind) {
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = marks_;
        message.type = mark_;
        message.data.data32[0] = std::uint32_t(kind);
        message.data.data32[1] = ++marksSent_;
        lastMark_ = xcb_send_event(display_, false, marks_, XCB_EVENT_MASK_NO_EVENT,
                                   reinterpret_cast<const char*>(&message))
                        .sequence;
        xcb_flush(display_);
        return marksSent_;
    }

    void readRecording() {
        if (!recording_->read([this](std::uint32_t number, std::span<const std::uint8_t> request) {
                recorded(number, request);
            })) {
            stop();
            return;
        }
        advance();
    }

    // A request of the application's: the drag's messages to other programs and our marks.
    void recorded(std::uint32_t number, std::span<const std::uint8_t> request) {
        if (request.size() != 44 || request[0] != sendEventRequest) return;
        const xcb_window_t to = word(request, 4);
        const std::span<const std::uint8_t> event = request.subspan(12);
        if ((event[0] & 0x7f) != XCB_CLIENT_MESSAGE || event[1] != 32) return;
        const xcb_window_t window = word(event, 4);
        const xcb_atom_t type = word(event, 8);
        const auto data = [&](int i) { return word(event, 12 + 4 * std::size_t(i)); };
        if (type == mark_ && window == marks_) {
            markNumbers_.emplace(data(1), number);
            recordedMark_ = data(1);
            fromRecording_.push_back({Item::mark, number, window, XCB_NONE, data(1), data(0)});
        } else if (type == enter_) {
            fromRecording_.push_back({Item::enter, number, window, to, data(1) >> 24});
        } else if (type == drop_) {
            fromRecording_.push_back({Item::drop, number, window, to});
            // Watched from now on, so that its going is known in its place among its answers.
            watch(window);
        }
    }

    // An event of the application's that bears on the drops; taken in its place once a mark
    // sent after it has come back both ways.
    void told(Item item) {
        const auto at = std::upper_bound(fromDisplay_.begin(), fromDisplay_.end(), item.number,
                                         [](std::uint32_t number, const Item& queued) {
                                             return !atOrAfter(number, queued.number);
                                         });
        fromDisplay_.insert(at, item);
        if (!atOrAfter(lastMark_, item.number + 1)) mark(Mark::sync);
    }

    // Asks the display for the window's going; a window that has gone already went before this
    // request.
    void watch(xcb_window_t window) {
        if (watched_.contains(window)) return;
        const xcb_get_window_attributes_cookie_t asked =
            xcb_get_window_attributes(display_, window);
        const Owned<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(display_, asked, nullptr));
        if (!attributes) {
            told({Item::gone, asked.sequence, window});
            return;
        }
        // Qt's own interest in the window (it has some in the screen's root) is kept.
        const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        const xcb_void_cookie_t selected =
            xcb_change_window_attributes_checked(display_, window, XCB_CW_EVENT_MASK, &mask);
        if (const Owned<xcb_generic_error_t> gone(xcb_request_check(display_, selected)); gone) {
            told({Item::gone, selected.sequence, window});
            return;
        }
        watched_.emplace(window, attributes->your_event_mask);
    }

    // Stops watching a window that holds no more drops, unless one is on its way to it.
    void unwatch(xcb_window_t window) {
        const auto found = watched_.find(window);
        if (found == watched_.end() ||
            std::any_of(fromRecording_.begin(), fromRecording_.end(), [&](const Item& item) {
                return item.kind == Item::drop && item.window == window;
            }))
            return;
        const std::uint32_t mask = found->second;
        watched_.erase(found);
        // A window gone meanwhile has nothing left to stop.
        xcb_discard_reply(display_, xcb_change_window_attributes_checked(display_, window,
                                                                         XCB_CW_EVENT_MASK, &mask)
                                        .sequence);
        xcb_flush(display_);
    }

    // Takes, in the display's order, everything up to the last mark seen both ways.
    void advance() {
        const std::uint32_t through = std::min(recordedMark_, echoed_);
        const auto bound = markNumbers_.find(through);
        if (bound == markNumbers_.end()) return;
        const std::uint32_t last = bound->second;
        markNumbers_.erase(markNumbers_.begin(), bound);
        for (;;) {
            const bool recorded =
                !fromRecording_.empty() && atOrAfter(last, fromRecording_.front().number);
            const bool displayed =
                !fromDisplay_.empty() && atOrAfter(last, fromDisplay_.front().number);
            if (!recorded && !displayed) break;
            // A request is handled before the events the display sends once it has handled
            // it, which carry its number.
            std::deque<Item>& first =
                recorded && (!displayed ||
                             atOrAfter(fromDisplay_.front().number, fromRecording_.front().number))
                    ? fromRecording_
                    : fromDisplay_;
            const Item item = first.front();
            first.pop_front();
            take(item);
        }
    }

    void take(const Item& item) {
        switch (item.kind) {
        case Item::mark:
            if (item.markKind == std::uint32_t(Mark::begin)) {
                const auto found = begins_.find(item.value);
                inDrag_ = found != begins_.end() ? found->second : nullptr;
                if (found != begins_.end()) begins_.erase(found);
                versions_.clear();
            } else if (item.markKind == std::uint32_t(Mark::end)) {
                const auto found = ends_.find(item.value);
                if (found != ends_.end()) {
                    const Drag drag = found->second;
                    ends_.erase(found);
                    // Qt sent no drop: nobody received it.
                    if (!drag->dropped && !drag->here) tell(drag, false);
                }
                inDrag_ = nullptr;
            }
            break;
        case Item::enter:
            versions_[item.window] = item.value;
            break;
        case Item::drop:
            place(item);
            break;
        case Item::finished:
            count(item.window, item.value);
            break;
        case Item::gone:
            // Its drops are never answered, and are told nothing.
            receivers_.erase(item.window);
            watched_.erase(item.window);
            versions_.erase(item.window);
            break;
        }
    }

    void place(const Item& drop) {
        const Drag drag = inDrag_;
        if (drag) drag->dropped = true;
        const auto version = versions_.find(drop.window);
        const auto [held, first] = receivers_.try_emplace(drop.window);
        if (first) {
            held->second.proxy = drop.through != drop.window ? drop.through : XCB_NONE;
            // Qt enters a window before it drops on it; without that, what its answer means
            // is not known, and the drop is told nothing.
            held->second.tells = version == versions_.end() || version->second >= 5;
        }
        held->second.drops.push_back(version != versions_.end() ? drag : nullptr);
    }

    // Counts an answer against the drops of the window it names, or of the window whose proxy
    // it names; a window that holds none answers a drop of another program's, or one given up.
    void count(xcb_window_t from, std::uint32_t flags) {
        auto held = receivers_.find(from);
        if (held == receivers_.end())
            held = std::find_if(receivers_.begin(), receivers_.end(),
                                [&](const auto& one) { return one.second.proxy == from; });
        if (held == receivers_.end()) return;
        held->second.answers.push_back(flags);
        if (held->second.answers.size() < held->second.drops.size()) return;
        // Answered each drop it holds: each is told the answer they all gave, if they agree.
        const xcb_window_t window = held->first;
        Held done = std::move(held->second);
        receivers_.erase(held);
        unwatch(window);
        const auto taken = [&](std::uint32_t answer) { return !done.tells || (answer & 1u) != 0; };
        const bool all = taken(done.answers.front());
        if (!std::all_of(done.answers.begin(), done.answers.end(),
                         [&](std::uint32_t answer) { return taken(answer) == all; }))
            return;
        for (const Drag& drag : done.drops)
            if (drag) tell(drag, all);
    }

    // Once the event loop runs again, outside the display's event handling.
    void tell(const Drag& drag, bool taken) {
        drag->taken = taken;
        std::function<void(bool)> answered = std::exchange(drag->answered, nullptr);
        if (!answered) return;
        QMetaObject::invokeMethod(
            this, [answered = std::move(answered), taken] { answered(taken); },
            Qt::QueuedConnection);
    }

    // The display stopped reporting: nothing more will be known of any drag, and each is told
    // nothing.
    void stop() {
        delete notifier_;
        notifier_ = nullptr;
        recording_.reset();
        receivers_.clear();
        begins_.clear();
        ends_.clear();
        fromRecording_.clear();
        fromDisplay_.clear();
        inDrag_ = nullptr;
    }

    xcb_connection_t* display_;
    xcb_atom_t enter_, drop_, finished_, mark_;
    // The window our marks are sent to.
    xcb_window_t marks_ = XCB_NONE;
    std::unique_ptr<Recording> recording_;
    QSocketNotifier* notifier_ = nullptr;

    // The drag under way, between watchDropAnswers and awaitDropAnswer.
    Drag current_;
    // The drags whose beginning and end have been marked but not yet taken, by mark.
    std::map<std::uint32_t, Drag> begins_, ends_;
    // The marks sent, the last one's request number, the last one seen each way, and the
    // request number of each recorded and not yet taken (the one seen both ways last was
    // recorded, whichever way it came first).
    std::uint32_t marksSent_ = 0;
    std::uint32_t lastMark_ = 0;
    std::uint32_t recordedMark_ = 0;
    std::uint32_t echoed_ = 0;
    std::map<std::uint32_t, std::uint32_t> markNumbers_;
    // What was recorded, and what the application was told, not yet taken; each in order.
    std::deque<Item> fromRecording_;
    std::deque<Item> fromDisplay_;

    // In the display's order: the drag between its marks, if any (another drag's drops are held
    // as none), and the version Qt spoke with each window it entered during the last drag.
    Drag inDrag_;
    std::map<xcb_window_t, std::uint32_t> versions_;
    // The windows that hold drops, and those watched for their going, with the events Qt
    // itself selected on them.
    std::map<xcb_window_t, Held> receivers_;
    std::map<xcb_window_t, std::uint32_t> watched_;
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

void awaitDropAnswer(Qt::DropAction action, std::function<void(bool taken)> answered) {
    if (!answers()) return answered(action != Qt::IgnoreAction);
    answers()->await(action, std::move(answered));
}

std::size_t dropsAwaitingAnswer() {
    return answers() ? answers()->awaiting() : 0;
}

} // namespace vantrelle::desktop
