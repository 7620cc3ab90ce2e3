#include "core/SharedBytes.h"

#include <atomic>
#include <mutex>

namespace vantrelle {

struct SharedBytes::Store {
    explicit Store(Bytes given) : bytes(std::move(given)), ready(true) {}
    explicit Store(Make given) : make(std::move(given)) {}

    const Bytes& get() const {
        if (!ready.load(std::memory_order_acquire)) {
            std::call_once(once, [this] {
                bytes = make();
                // Whatever the maker held (the bytes it makes them from) is not needed again.
                make = nullptr;
                ready.store(true, std::memory_order_release);
            });
        }
        return bytes;
    }

    // Written once, under `once`, before `ready` is set; only read after that.
    mutable Make make;
    mutable Bytes bytes;
    mutable std::once_flag once;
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

bool SharedBytes::made() const {
    return !store_ || store_->ready.load(std::memory_order_acquire);
}

} // namespace vantrelle
