#include "core/SharedBytes.h"

#include <atomic>
#include <mutex>

namespace vantrelle {

struct SharedBytes::Store {
    explicit Store(Bytes given)
        : kept(std::make_shared<const Bytes>(std::move(given))), ready(true) {}
    explicit Store(Make given) : make(std::move(given)) {}

    const Bytes& get() const {
        if (!ready.load(std::memory_order_acquire)) {
            const std::lock_guard lock(mutex);
            if (!kept) {
                // Bytes on loan now are the same bytes: they are kept rather than made again.
                kept = lent.lock();
                if (!kept) kept = std::make_shared<const Bytes>(make());
                // Whatever the maker held (the bytes it makes them from) is not needed again.
                make = nullptr;
                lent.reset();
                ready.store(true, std::memory_order_release);
            }
        }
        return *kept;
    }

    std::shared_ptr<const Bytes> lend() const {
        if (ready.load(std::memory_order_acquire)) return kept;
        const std::lock_guard lock(mutex);
        if (kept) return kept;
        if (auto out = lent.lock()) return out;
        auto out = std::make_shared<const Bytes>(make());
        lent = out;
        return out;
    }

    // Guards everything below while the bytes are not kept; once `ready` is set, `kept` is
    // written no more and is read without it.
    mutable std::mutex mutex;
    mutable Make make;
    mutable std::shared_ptr<const Bytes> kept;
    mutable std::weak_ptr<const Bytes> lent;
    mutable std::atomic<bool> ready{false};
};

SharedBytes::SharedBytes(Bytes bytes) : store_(std::make_shared<const Store>(std::move(bytes))) {}

SharedBytes SharedBytes::deferred(Make make) {
    SharedBytes out;
    out.store_ = std::make_shared<const Store>(std::move(make));
    return out;
}

const Bytes& SharedBytes::bytes() const {
    static const Bytes none;
    return store_ ? store_->get() : none;
}

std::shared_ptr<const Bytes> SharedBytes::lend() const {
    static const auto none = std::make_shared<const Bytes>();
    return store_ ? store_->lend() : none;
}

bool SharedBytes::made() const {
    return !store_ || store_->ready.load(std::memory_order_acquire);
}

bool operator==(const SharedBytes& a, const SharedBytes& b) {
    if (a.sameAs(b)) return true;
    // Compared on loan: a comparison keeps neither side's deferred bytes made.
    const auto left = a.lend();
    const auto right = b.lend();
    return *left == *right;
}

} // namespace vantrelle
