/*
 * Routes each setter of the overlay state through one helper that compares, stores and then
 * notifies, so the fields share the same change rule.
 */
#include "app/Caddy/CaddyViewState.h"

namespace vantrelle {

namespace {

template <class T, class Signal>
void change(CaddyViewState* state, T& field, T value, Signal signal) {
    if (field == value) return;
    field = value;
    // Emitted after the store, so a directly connected slot that calls the getter reads the new
    // value, and one that sets the same value again stops at the comparison.
    emit(state->*signal)();
}

} // namespace

void CaddyViewState::setScene(CaddyScene* scene) {
    change(this, scene_, scene, &CaddyViewState::sceneChanged);
}
void CaddyViewState::setReady(bool ready) {
    change(this, ready_, ready, &CaddyViewState::readyChanged);
}
void CaddyViewState::setFailed(bool failed) {
    change(this, failed_, failed, &CaddyViewState::failedChanged);
}
void CaddyViewState::setLidOpen(bool open) {
    change(this, lidOpen_, open, &CaddyViewState::lidOpenChanged);
}
void CaddyViewState::setHolding(bool holding) {
    change(this, holding_, holding, &CaddyViewState::holdingChanged);
}
void CaddyViewState::setAside(bool aside) {
    change(this, aside_, aside, &CaddyViewState::asideChanged);
}

} // namespace vantrelle
