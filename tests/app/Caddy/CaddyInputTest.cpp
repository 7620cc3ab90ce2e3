/*
 * Plays presses, drags, releases, clicks and keys into CaddyInput and compares the calls it makes
 * on the scene, in order. Fixture joins the input to a FakeScene, which logs each command and
 * answers queries from plain fields, and to a FakeTimer, whose time moves by hand. A test sets the
 * fields first, because they decide what a press takes hold of, then makes the gesture and reads
 * the log. The fixture's view is 1000 by 500, and positions reach the scene as fractions of it.
 */
#include "app/Caddy/CaddyInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrelle {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// Records the gestures the input asks for; answers the queries from its fields.
struct FakeScene : CaddyInput::Scene {
    // The starting selection of 2 is what the expected logs count from: one step on is select 3,
    // one back is select 1.
    int disks = 10, selected = 2;
    bool held = false, parked = false, inCorner = false;
    int heldIndex = -1;
    bool onShutter = false, onAside = false, onHeld = false, onLabel = false;
    std::optional<int> under;
    Log log;

    int count() const override { return disks; }
    int selection() const override { return selected; }
    bool holding() const override { return held; }
    bool aside() const override { return parked; }
    // The index counts only while a disk is held, since putBack leaves heldIndex as it was.
    bool holds(int index) const override { return held && index == heldIndex; }
    bool parking() const override { return inCorner; }
    // The answer is kept for parking(), so a release after the last drag can ask whether the disk
    // is in the corner. Repeated calls with the same value are logged too, which is why "not
    // parking" can appear twice in a row.
    void setParking(bool parking) override {
        inCorner = parking;
        log.push_back(parking ? "parking" : "not parking");
    }
    void setAspect(float aspect) override { log.push_back("aspect " + std::to_string(aspect)); }
    // Stores the index without limiting it, so any limit seen in the log was applied by the input.
    void select(int index) override {
        selected = index;
        log.push_back("select " + std::to_string(index));
    }
    void pickUp(int index) override {
        held = true;
        heldIndex = index;
        log.push_back("pickUp " + std::to_string(index));
    }
    void putBack() override {
        held = false;
        log.push_back("putBack");
    }
    void turnHeld(float dx, float dy) override {
        log.push_back("turn " + std::to_string(int(dx)) + " " + std::to_string(int(dy)));
    }
    void flipHeld() override { log.push_back("flip"); }
    // Queries such as this one leave no trace in the log; a press that takes hold of something
    // shows up through what follows it.
    bool grabShutter(float, float) override { return onShutter; }
    void slideShutter(float dx, float viewHeight) override {
        log.push_back("slide " + std::to_string(int(dx)) + " " + std::to_string(int(viewHeight)));
    }
    void releaseShutter() override { log.push_back("releaseShutter"); }
    void tap(float x, float y) override {
        log.push_back("tap " + std::to_string(x) + " " + std::to_string(y));
    }
    std::optional<int> diskAt(float, float) override { return under; }
    bool touchesHeld(float, float) override { return held && onHeld; }
    bool touchesHeldLabel(float, float) override { return held && onLabel; }
    // Leaves parked alone: a test that needs a disk set aside sets that field itself.
    void setAside() override {
        inCorner = false;
        log.push_back("setAside");
    }
    bool grabAside(float, float) override { return parked && onAside; }
    void carry(float x, float y) override {
        log.push_back("carry " + std::to_string(x) + " " + std::to_string(y));
    }
    void stopCarrying() override { log.push_back("stopCarrying"); }
    void dropAside(float x, float y) override {
        log.push_back("dropAside " + std::to_string(x) + " " + std::to_string(y));
    }
};

// A manual clock: work runs when the test moves time past its due moment.
struct FakeTimer : CaddyInput::Timer {
    std::chrono::milliseconds now{0}, interval{400};
    std::optional<std::chrono::milliseconds> due;
    std::function<void()> work;

    std::chrono::milliseconds doubleClickInterval() const override { return interval; }
    // There is room for one piece of work; a second start replaces the first and its due time.
    void start(std::chrono::milliseconds delay, std::function<void()> w) override {
        due = now + delay;
        work = std::move(w);
    }
    // The work itself stays stored, but advance runs nothing without a due time.
    void cancel() override { due.reset(); }
    void advance(std::chrono::milliseconds by) {
        now += by;
        if (due && *due <= now) {
            // Cleared before the work runs, so that work which starts the timer again keeps its
            // new due time.
            due.reset();
            work();
        }
    }
};

struct Fixture {
    FakeScene scene;
    FakeTimer timer;
    int edits = 0;
    // Declared after timer, which it is built from. The callback captures this, so a Fixture must
    // stay where it was made.
    CaddyInput input{timer, [this] { ++edits; }};

    Fixture() {
        // The size is set before the scene is attached, and whatever the set-up logged is dropped,
        // so each test starts with an empty log.
        input.resize(1000, 500);
        input.attach(&scene);
        scene.log.clear();
    }
    // A press at `from`, drags through `path`, a release at the last point.
    void gesture(CaddyInput::Point from, std::vector<CaddyInput::Point> path = {},
                 int clickCount = 1) {
        // The click count goes in with the release: a double click is two gestures, the second
        // with a count of 2.
        input.press(from);
        for (auto p : path) input.drag(p);
        input.release(path.empty() ? from : path.back(), clickCount);
    }
};

std::string tapAt(float x, float y) {
    return "tap " + std::to_string(x) + " " + std::to_string(y);
}

// The straight distance decides, and 10 is already a drag: (6, 8) gives the root of 36 + 64,
// exactly 10. Such short drags log nothing, as they stay below the 34 points that move the
// selection.
TEST(CaddyInput, ClickOrDragByTheDistanceFromThePress) {
    const struct Case {
        const char* name;
        CaddyInput::Point to;
        bool click;
    } cases[] = {
        {"still", {500, 250}, true},
        {"9 points across", {509, 250}, true},
        {"9.9 points down", {500, 259.9f}, true},
        {"10 points across", {510, 250}, false},
        {"10 points on the diagonal (6, 8)", {506, 258}, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.gesture({500, 250}, {c.to});
        EXPECT_EQ(f.scene.log, c.click ? Log{tapAt(c.to.x / 1000, c.to.y / 500)} : Log{}) << c.name;
    }
}

// Steps count from the press, not from the last point, so dragging back returns to select 2. The
// larger of the two movements decides: 80 down makes two steps, while taking off the 20 to the
// right would leave 60 and one step. The result is held between 0 and the last disk, or the gap
// behind it while one is aside, and an unchanged selection is not sent again.
TEST(CaddyInput, FlipsThroughOneDiskPer34Points) {
    const struct Case {
        const char* name;
        int disks;
        bool aside;
        std::vector<CaddyInput::Point> path;
        Log log;
    } cases[] = {
        {"33 left", 10, false, {{467, 250}}, {}},
        {"34 left", 10, false, {{466, 250}}, {"select 3"}},
        {"68 left", 10, false, {{432, 250}}, {"select 4"}},
        {"34 right", 10, false, {{534, 250}}, {"select 1"}},
        {"68 left and back", 10, false, {{432, 250}, {500, 250}}, {"select 4", "select 2"}},
        {"80 down, 20 sideways", 10, false, {{520, 330}}, {"select 4"}},
        {"never below the first", 10, false, {{500, 0}}, {"select 0"}},
        {"never beyond the last", 10, false, {{0, 250}}, {"select 9"}},
        {"to the gap while one is aside", 10, true, {{0, 250}}, {"select 10"}},
        {"a single disk stays", 1, false, {{0, 250}}, {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.scene.disks = c.disks;
        f.scene.selected = std::min(2, c.disks - 1);
        f.scene.parked = c.aside;
        f.gesture({500, 250}, c.path);
        EXPECT_EQ(f.scene.log, c.log) << c.name;
    }
}

// A point is in the corner when x is past 680 of 1000 and it lies high enough: (690, 200) is
// inside, (700, 250) is not. There the disk does not turn, yet the point still counts as the last
// one: going from (690, 200) to (600, 250) turns by -90 and 50. A release in the corner sets the
// disk aside.
TEST(CaddyInput, TheDiskInHandTurnsOrParksInTheTopRightCorner) {
    const struct Case {
        const char* name;
        std::vector<CaddyInput::Point> path;
        Log log;
    } cases[] = {
        {"turns",
         {{520, 250}, {530, 245}},
         {"not parking", "turn 20 0", "not parking", "turn 10 -5"}},
        {"parks in the corner",
         {{700, 250}, {690, 200}},
         {"not parking", "turn 200 0", "parking", "setAside"}},
        {"leaves the corner again",
         {{690, 200}, {600, 250}},
         {"parking", "not parking", "turn -90 50"}},
        {"the corner's edge is outside it", {{680, 200}}, {"not parking", "turn 180 -50"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.scene.held = true;
        f.gesture({500, 250}, c.path);
        EXPECT_EQ(f.scene.log, c.log) << c.name;
    }
}

// The shutter takes precedence over turning the held disk. Each slide carries the sideways
// movement since the last point, 20 and then 515 - 520 = -5, with the view's height; the vertical
// movement is left out.
TEST(CaddyInput, APressOnTheShutterSlidesItAndLetsGoOnRelease) {
    Fixture f;
    f.scene.held = true;
    f.scene.onShutter = true;
    f.gesture({500, 250}, {{520, 260}, {515, 400}});
    EXPECT_EQ(f.scene.log, (Log{"slide 20 500", "slide -5 500", "releaseShutter"}));
}

TEST(CaddyInput, ASingleClickOnTheDiskInHandFlipsItAfterTheDoubleClickInterval) {
    Fixture f;
    f.scene.held = true;
    f.scene.onHeld = true;
    f.gesture({500, 250});
    f.timer.advance(399ms);
    EXPECT_EQ(f.scene.log, Log{});
    f.timer.advance(1ms);
    EXPECT_EQ(f.scene.log, Log{"flip"});

    // Put back in the meantime: nothing to flip.
    f.scene.log.clear();
    f.gesture({500, 250});
    // Set directly, without a call the input could notice, so whether a disk is still held must be
    // asked when the timer fires.
    f.scene.held = false;
    f.timer.advance(1s);
    EXPECT_EQ(f.scene.log, Log{});
}

TEST(CaddyInput, ADoubleClickOnTheLabelEditsItOnceAndNeverFlips) {
    Fixture f;
    f.scene.held = true;
    f.scene.onHeld = true;
    f.scene.onLabel = true;
    f.gesture({500, 250}, {}, 1);
    f.timer.advance(150ms);
    // The second click comes 150 ms after the first, inside the 400 ms, so the waiting flip is
    // dropped and the label edited instead.
    f.gesture({500, 250}, {}, 2);
    f.timer.advance(2s);
    EXPECT_EQ(f.edits, 1);
    EXPECT_EQ(f.scene.log, Log{});

    // Elsewhere on the disk a double click turns it over once, after the second click.
    Fixture g;
    g.scene.held = true;
    g.scene.onHeld = true;
    g.gesture({500, 250}, {}, 1);
    g.timer.advance(150ms);
    g.gesture({500, 250}, {}, 2);
    // The second click starts the wait anew: the flip is due at 150 + 400 = 550 ms, and this is
    // 549.
    g.timer.advance(399ms);
    EXPECT_EQ(g.scene.log, Log{});
    g.timer.advance(2s);
    EXPECT_EQ(g.scene.log, Log{"flip"});
    EXPECT_EQ(g.edits, 0);
}

TEST(CaddyInput, AClickBesideTheDiskInHandTapsTheScene) {
    Fixture f;
    f.scene.held = true;
    // onHeld is false, so the click misses the disk. The tap is sent at once, without waiting for
    // a possible double click.
    f.gesture({250, 100});
    EXPECT_EQ(f.scene.log, Log{tapAt(0.25f, 0.2f)});
}

TEST(CaddyInput, TheParkedDiskIsCarriedAndDroppedWhereItIsReleased) {
    Fixture f;
    f.scene.parked = true;
    f.scene.onAside = true;
    f.gesture({800, 100}, {{700, 200}, {500, 300}});
    // Each drag carries the disk to its point as a fraction of the view: 700 / 1000 and 200 / 500.
    // The release repeats the last point as the place to drop it.
    EXPECT_EQ(f.scene.log, (Log{"carry 0.700000 0.400000", "carry 0.500000 0.600000",
                                "dropAside 0.500000 0.600000"}));

    // Pressed and released without moving: nothing at all.
    f.scene.log.clear();
    f.gesture({800, 100});
    EXPECT_EQ(f.scene.log, Log{});
}

// Escape counts as used even with nothing to put back, while an unknown key reports false and
// leaves the scene alone.
TEST(CaddyInput, KeysMoveThroughTheCaseAndEscapePutsBack) {
    const struct Case {
        const char* name;
        bool held;
        CaddyInput::Key key;
        bool used;
        Log log;
    } cases[] = {
        {"right", false, CaddyInput::Key::right, true, {"select 3"}},
        {"left", false, CaddyInput::Key::left, true, {"select 1"}},
        {"escape with a disk in hand", true, CaddyInput::Key::escape, true, {"putBack"}},
        {"escape with nothing in hand", false, CaddyInput::Key::escape, true, {}},
        {"another key", true, CaddyInput::Key::other, false, {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.scene.held = c.held;
        EXPECT_EQ(f.input.key(c.key), c.used) << c.name;
        EXPECT_EQ(f.scene.log, c.log) << c.name;
    }
    // At the ends the scene is still asked, which puts a disk in hand back and opens the lid.
    Fixture f;
    f.scene.selected = 9;
    f.input.key(CaddyInput::Key::right);
    f.scene.selected = 0;
    f.input.key(CaddyInput::Key::left);
    EXPECT_EQ(f.scene.log, (Log{"select 10", "select -1"}));
}

// The disk under the pointer is picked up unless it is the one already held. On empty space there
// is no menu, and a disk in hand stays there.
TEST(CaddyInput, ARightClickTakesTheDiskOutBeforeTheMenu) {
    const struct Case {
        const char* name;
        int heldIndex; // −1: nothing in hand
        std::optional<int> under;
        bool menu;
        Log log;
    } cases[] = {
        {"on a disk", -1, 4, true, {"pickUp 4"}},
        {"on the disk in hand", 4, 4, true, {}},
        {"on another disk while holding", 3, 4, true, {"pickUp 4"}},
        {"on empty space", 3, std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.scene.held = c.heldIndex >= 0;
        f.scene.heldIndex = c.heldIndex;
        f.scene.under = c.under;
        EXPECT_EQ(f.input.rightClick({300, 300}), c.menu) << c.name;
        EXPECT_EQ(f.scene.log, c.log) << c.name;
    }

    // From the keyboard: for the disk in hand, else the selected one is taken out first.
    Fixture f;
    EXPECT_TRUE(f.input.keyboardMenu());
    // The first call has taken disk 2 out, so this one finds it in hand and logs nothing more.
    EXPECT_TRUE(f.input.keyboardMenu());
    EXPECT_EQ(f.scene.log, Log{"pickUp 2"});
    f.scene.held = false;
    // With ten disks the last index is 9, so there is nothing here to take out and no menu.
    f.scene.selected = 10; // the gap after the last disk, while one is parked
    EXPECT_FALSE(f.input.keyboardMenu());
}

TEST(CaddyInput, ALostReleaseEndsTheDragWithoutParkingOrClicking) {
    Fixture f;
    f.scene.held = true;
    f.input.press({500, 250});
    f.input.drag({800, 100});
    f.input.cancel();
    // The cancel has closed the drag, so this late release finds nothing to end. The corner was
    // left through "not parking", without setting the disk aside.
    f.input.release({800, 100}, 1);
    EXPECT_EQ(f.scene.log, (Log{"parking", "not parking"}));

    // A press that finds the last drag still open ends it first.
    Fixture g;
    g.scene.held = true;
    g.scene.onShutter = true;
    g.input.press({500, 250});
    g.input.drag({530, 250});
    // The open drag lets go of the shutter before the new press is handled, which itself logs
    // nothing.
    g.input.press({500, 250});
    EXPECT_EQ(g.scene.log, (Log{"slide 30 500", "releaseShutter"}));

    Fixture h;
    h.scene.parked = true;
    h.scene.onAside = true;
    h.input.press({800, 100});
    h.input.drag({700, 200});
    h.input.cancel();
    // A cancelled carry ends in stopCarrying; dropAside belongs to a real release.
    EXPECT_EQ(h.scene.log, (Log{"carry 0.700000 0.400000", "stopCarrying"}));
}

TEST(CaddyInput, NothingHappensWithoutASceneOrASize) {
    Fixture f;
    f.input.attach(nullptr);
    f.gesture({500, 250}, {{400, 250}});
    f.gesture({500, 250});
    EXPECT_FALSE(f.input.key(CaddyInput::Key::right));
    EXPECT_FALSE(f.input.rightClick({500, 250}));
    EXPECT_EQ(f.scene.log, Log{});

    // A view of no size: no grab at the press, no click at the release, no aspect.
    FakeScene scene;
    scene.held = true;
    scene.onShutter = true;
    FakeTimer timer;
    CaddyInput input(timer, {});
    // Without a width a point cannot become a fraction of the view. Had the press taken the
    // shutter, the release would log releaseShutter; had it counted as a click, a tap. The first
    // entry comes with the later size, 800 / 500 = 1.6.
    input.resize(0, 500);
    input.attach(&scene);
    input.press({0, 250});
    input.release({0, 250}, 1);
    input.resize(800, 500);
    EXPECT_EQ(scene.log, Log{"aspect 1.600000"});
}

} // namespace
} // namespace vantrelle
