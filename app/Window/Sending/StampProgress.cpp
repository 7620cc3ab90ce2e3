/*
 * Carries tries up from the workers and cancellation down to them through two fields under one
 * mutex.
 */
#include "app/Window/Sending/StampProgress.h"

#include "platform/system/Processors.h"

#include <algorithm>

namespace vantrelle {

std::shared_ptr<StampProgress> StampProgress::make() {
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<StampProgress>(new StampProgress);
}

StampControl StampProgress::control() {
    std::shared_ptr<StampProgress> self = shared_from_this();
    return StampControl([self] { return self->cancelled(); },
                        [self](std::int64_t tries) { self->report(tries); },
                        system::activeProcessors());
}

std::int64_t StampProgress::tries() const {
    const std::lock_guard guard(lock_);
    return tries_;
}

bool StampProgress::cancelled() const {
    const std::lock_guard guard(lock_);
    return cancelled_;
}

void StampProgress::stop() {
    const std::lock_guard guard(lock_);
    // Nothing sets this back to false, so a new search needs a new object.
    cancelled_ = true;
}

void StampProgress::report(std::int64_t tries) {
    const std::lock_guard guard(lock_);
    // With 500 stored, a late report of 300 leaves 500.
    tries_ = std::max(tries_, tries);
}

} // namespace vantrelle
