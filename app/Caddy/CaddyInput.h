#pragma once
#include <chrono>
#include <functional>
#include <optional>

namespace vantrelle {

// The caddy's input rules: which gesture of the scene a press, a drag, a release, a right
// click or a key stands for. Free of any toolkit, so the rules run without a window; the view
// only translates its events into these calls. Positions are in the view's points, y growing
// downward from the top edge. Main thread only.
class CaddyInput {
  public:
    struct Point {
        float x = 0, y = 0;
    };
    enum class Key { left, right, escape, other };

    // The gestures of the caddy's scene, at points normalised to the view (0 at the top left,
    // 1 at the bottom right). The view implements this over its scene; tests fake it.
    class Scene {
      public:
        virtual ~Scene() = default;
        virtual int count() const = 0;
        virtual int selection() const = 0;
        virtual bool holding() const = 0;
        virtual bool aside() const = 0;
        // Whether the disk in hand is the disk at `index`.
        virtual bool holds(int index) const = 0;
        virtual bool parking() const = 0;
        virtual void setParking(bool parking) = 0;
        virtual void setAspect(float aspect) = 0;

        virtual void select(int index) = 0;
        virtual void pickUp(int index) = 0;
        // Puts the disk in hand back at once (and tells the host).
        virtual void putBack() = 0;
        virtual void turnHeld(float dx, float dy) = 0;
        virtual void flipHeld() = 0;
        virtual bool grabShutter(float x, float y) = 0;
        virtual void slideShutter(float dx, float viewHeight) = 0;
        // Lets go of the shutter of the disk in hand, which then springs back.
        virtual void releaseShutter() = 0;
        virtual void tap(float x, float y) = 0;
        virtual std::optional<int> diskAt(float x, float y) = 0;
        virtual bool touchesHeld(float x, float y) = 0;
        virtual bool touchesHeldLabel(float x, float y) = 0;
        virtual void setAside() = 0;
        virtual bool grabAside(float x, float y) = 0;
        // Moves the parked disk to where the pointer meets the carrying level, while one is
        // parked and the pointer ray reaches that level; otherwise changes nothing.
        virtual void carry(float x, float y) = 0;
        // The parked disk floats back to its corner.
        virtual void stopCarrying() = 0;
        virtual void dropAside(float x, float y) = 0;
    };

    // The delayed flip's clock: the desktop's double-click interval and one pending piece of
    // work on the main thread.
    class Timer {
      public:
        virtual ~Timer() = default;
        virtual std::chrono::milliseconds doubleClickInterval() const = 0;
        // Runs `work` once after `delay`, replacing any work still waiting.
        virtual void start(std::chrono::milliseconds delay, std::function<void()> work) = 0;
        virtual void cancel() = 0;
    };

    // The drag distance per disk when flipping through, and the distance from the press
    // beyond which a press is a drag rather than a click.
    static constexpr float step = 34;
    static constexpr float dragThreshold = 10;
    // The top right corner, as parts of the view: releasing the disk in hand there parks it.
    static constexpr float parkCornerX = 0.68f, parkCornerY = 0.42f;

    CaddyInput(Timer& timer, std::function<void()> onEditLabel);

    // The scene the gestures go to; none while the models load.
    void attach(Scene* scene);
    void resize(float width, float height);

    void press(Point p);
    void drag(Point p);
    void release(Point p, int clickCount);
    // The release will never come (the window lost the pointer or the focus): ends the drag
    // without a click, lets go of the shutter and leaves the parking corner.
    void cancel();
    // A right click: takes the disk under the point out unless it is already in hand.
    // Whether the context menu should open.
    bool rightClick(Point p);
    // The context menu asked for from the keyboard: for the disk in hand, else for the selected
    // disk, which is taken out. Whether the menu should open.
    bool keyboardMenu();
    // Whether the key was used; others go on to the next receiver.
    bool key(Key key);

    bool dragging() const { return drag_.has_value(); }

  private:
    struct Drag {
        Point start, last;
        int from = 0;
        bool moved = false, turning = false, shutter = false, aside = false;
    };

    bool sized() const { return width_ > 0 && height_ > 0; }
    float nx(Point p) const { return p.x / width_; }
    float ny(Point p) const { return p.y / height_; }
    void click(Point p, int clickCount);

    Timer& timer_;
    std::function<void()> onEditLabel_;
    Scene* scene_ = nullptr;
    float width_ = 0, height_ = 0;
    std::optional<Drag> drag_;
};

} // namespace vantrelle
