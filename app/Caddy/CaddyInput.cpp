/*
 * Turns pointer and key events into gestures of the scene. A press records in drag_ what was
 * grabbed and whether a disk was in hand; drag then follows that one meaning until release or
 * cancel ends it. A release without movement becomes a click, which may wait on the timer to tell
 * a single click from a double one. Points are divided by the view's size, so hit tests are
 * skipped until it is known.
 */
#include "app/Caddy/CaddyInput.h"

#include <algorithm>
#include <cmath>

namespace vantrelle {

// The timer is kept by reference and must outlive this object.
CaddyInput::CaddyInput(Timer& timer, std::function<void()> onEditLabel)
    : timer_(timer), onEditLabel_(std::move(onEditLabel)) {}

// An open drag and a waiting flip belong to the previous scene, so both are dropped. The size may
// have arrived before the scene, hence the aspect is passed on here too.
void CaddyInput::attach(Scene* scene) {
    scene_ = scene;
    drag_.reset();
    timer_.cancel();
    if (scene_ && sized()) scene_->setAspect(width_ / height_);
}

void CaddyInput::resize(float width, float height) {
    width_ = width;
    height_ = height;
    if (scene_ && sized()) scene_->setAspect(width_ / height_);
}

void CaddyInput::press(Point p) {
    // A press while a drag is still open means its release was lost.
    if (drag_) cancel();
    if (!scene_) return;
    bool shutter = false, aside = false;
    if (sized()) {
        if (scene_->holding())
            shutter = scene_->grabShutter(nx(p), ny(p));
        else
            aside = scene_->grabAside(nx(p), ny(p));
    }
    // The selection and whether a disk is in hand are frozen at the press, so the drag keeps its
    // meaning if the scene changes under it.
    drag_ = Drag{p, p, scene_->selection(), false, scene_->holding(), shutter, aside};
}

void CaddyInput::drag(Point p) {
    if (!drag_ || !scene_) return;
    Drag& d = *drag_;
    const float dx = p.x - d.start.x, dy = p.y - d.start.y;
    // Once past the threshold the drag stays a drag, even back at its start. Until then d.last
    // stays at the press, so the first movement passed on includes the distance covered so far.
    if (!d.moved && std::hypot(dx, dy) < dragThreshold) return;

    if (d.aside) {
        if (scene_->aside()) scene_->carry(nx(p), ny(p));
    } else if (d.shutter) {
        scene_->slideShutter(p.x - d.last.x, height_);
    } else if (d.turning) {
        // In a view of 1000 × 500 points this is x above 680 and y below 210.
        const bool inCorner = sized() && nx(p) > parkCornerX && ny(p) < parkCornerY;
        scene_->setParking(inCorner);
        if (!inCorner) scene_->turnHeld(p.x - d.last.x, p.y - d.last.y);
    } else {
        // Left or down moves on through the case, right or up moves back; counted from the
        // press, so dragging back returns to the disk the drag began on.
        const float v = std::fabs(dx) < std::fabs(dy) ? dy : -dx;
        // A drag of 80 points to the left gives 80 / 34 = 2.35, so two disks on. Truncation
        // towards zero makes both directions need a full step.
        const int steps = int(std::trunc(v / step));
        // With a disk parked aside the selection may also stand in the gap after the last disk.
        // With no disks last is −1, and the clamp below yields 0.
        const int last = scene_->aside() ? scene_->count() : scene_->count() - 1;
        const int target = std::max(std::min(d.from + steps, last), 0);
        if (target != scene_->selection()) scene_->select(target);
    }
    d.last = p;
    d.moved = true;
}

void CaddyInput::release(Point p, int clickCount) {
    if (!drag_ || !scene_) return;
    const Drag d = *drag_;
    // Cleared before the scene is called, so the drag has already ended when those calls run.
    drag_.reset();
    if (d.shutter && scene_->holding()) scene_->releaseShutter();
    if (scene_->parking()) {
        scene_->setAside();
        return;
    }
    if (d.aside) {
        if (d.moved) scene_->dropAside(nx(p), ny(p));
        return;
    }
    if (d.moved) return;
    click(p, clickCount);
}

void CaddyInput::click(Point p, int clickCount) {
    if (!sized()) return;
    const float x = nx(p), y = ny(p);
    if (scene_->holding() && scene_->touchesHeld(x, y)) {
        timer_.cancel();
        if (clickCount >= 2 && scene_->touchesHeldLabel(x, y)) {
            if (onEditLabel_) onEditLabel_();
            return;
        }
        // A single click turns the disk over only once no second click can follow, so that
        // a double click on the label edits it without turning it first.
        timer_.start(timer_.doubleClickInterval(), [this] {
            // Checked again because the disk may have been put back while the timer ran.
            if (scene_ && scene_->holding()) scene_->flipHeld();
        });
        return;
    }
    scene_->tap(x, y);
}

void CaddyInput::cancel() {
    if (!drag_) return;
    const Drag d = *drag_;
    drag_.reset();
    if (!scene_) return;
    if (d.shutter && scene_->holding()) scene_->releaseShutter();
    if (scene_->parking()) scene_->setParking(false);
    if (d.aside && d.moved) scene_->stopCarrying();
}

bool CaddyInput::rightClick(Point p) {
    if (!scene_ || !sized()) return false;
    const std::optional<int> i = scene_->diskAt(nx(p), ny(p));
    if (!i) return false;
    if (!scene_->holding() || !scene_->holds(*i)) scene_->pickUp(*i);
    return true;
}

bool CaddyInput::keyboardMenu() {
    if (!scene_) return false;
    if (scene_->holding()) return true;
    const int i = scene_->selection();
    // The selection can equal count() while a disk is aside, and there is no disk to take out at
    // that gap.
    if (i < 0 || i >= scene_->count()) return false;
    scene_->pickUp(i);
    return true;
}

// At the ends select receives −1 or count(). Escape counts as used even with an empty hand.
bool CaddyInput::key(Key key) {
    if (!scene_) return false;
    switch (key) {
    case Key::right:
        scene_->select(scene_->selection() + 1);
        return true;
    case Key::left:
        scene_->select(scene_->selection() - 1);
        return true;
    case Key::escape:
        if (scene_->holding()) scene_->putBack();
        return true;
    case Key::other:
        return false;
    }
    return false;
}

} // namespace vantrelle
