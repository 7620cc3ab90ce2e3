#include "core/BatchVerify.h"

#include "core/Check.h"
#include "core/Edwards25519.h"
#include "core/KeyMemo.h"
#include "platform/crypto/Crypto.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace vantrelle::BatchVerify {

namespace {

using Edwards25519::Bytes32;
using Edwards25519::Point;
using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;

// Below this many signatures the sum saves nothing over checking each.
constexpr std::size_t smallestBatch = 4;

// A 512-bit accumulator of products of a 128-bit coefficient and a 256-bit scalar; 2^16
// such products of at most 2^384 each cannot reach 2^512, and the batches are reduced
// modulo l long before that.
struct Wide {
    std::array<u64, 8> w{};

    void addProduct(const std::array<u64, 2>& z, const Bytes32& k) {
        std::array<u64, 4> kw;
        std::memcpy(kw.data(), k.data(), 32);
        for (std::size_t i = 0; i < 2; ++i) {
            u64 carry = 0;
            for (std::size_t j = 0; j < 4; ++j) {
                const u128 t = u128(z[i]) * kw[j] + w[i + j] + carry;
                w[i + j] = static_cast<u64>(t);
                carry = static_cast<u64>(t >> 64);
            }
            for (std::size_t j = i + 4; carry && j < 8; ++j) {
                const u128 t = u128(w[j]) + carry;
                w[j] = static_cast<u64>(t);
                carry = static_cast<u64>(t >> 64);
            }
            VANTRELLE_CHECK(carry == 0);
        }
    }

    // Folds the value modulo l, so that the accumulator never overflows.
    Bytes32 reduced() const {
        std::array<std::uint8_t, 64> bytes;
        std::memcpy(bytes.data(), w.data(), 64);
        return Edwards25519::Scalar::reduce(bytes);
    }
    void setTo(const Bytes32& s) {
        w = {};
        std::memcpy(w.data(), s.data(), 32);
    }
};

constexpr std::size_t reduceEvery = 1u << 15;

bool sBelowOrder(ByteView s) {
    for (int i = 31; i >= 0; --i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (s[k] < Edwards25519::Scalar::order[k]) return true;
        if (s[k] > Edwards25519::Scalar::order[k]) return false;
    }
    return false;  // equal to l
}

// The `width` bits of a little-endian scalar from bit `at` on (bits past 255 read as 0).
unsigned digit(const Bytes32& s, unsigned at, unsigned width) {
    u64 v = 0;
    const unsigned byte = at / 8;
    for (unsigned i = 0; i < 5 && byte + i < 32; ++i) v |= u64(s[byte + i]) << (8 * i);
    return static_cast<unsigned>((v >> (at % 8)) & ((u64(1) << width) - 1));
}

// Sum of scalars[i] * points[i], by Pippenger's bucket method. The first `longCount`
// scalars may use all 256 bits; the rest are below 2^128, so the windows above bit 128
// look only at the first ones.
Point multiScalar(const std::vector<Point>& points, const std::vector<Bytes32>& scalars,
                  std::size_t longCount) {
    const std::size_t n = points.size();
    unsigned width = 4;
    while (width < 16 && (std::size_t{1} << (width + 3)) < n) ++width;
    const unsigned windows = (256 + width - 1) / width;

    std::vector<Point> buckets(std::size_t{1} << width);
    std::vector<bool> used(buckets.size());
    Point result = Point::identity();
    bool resultUsed = false;
    for (unsigned w = windows; w-- > 0;) {
        if (resultUsed)
            for (unsigned i = 0; i < width; ++i) result = result.doubled();
        const unsigned at = w * width;
        const std::size_t count = at >= 128 ? longCount : n;
        std::fill(used.begin(), used.end(), false);
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned d = digit(scalars[i], at, width);
            if (d == 0) continue;
            buckets[d] = used[d] ? buckets[d] + points[i] : points[i];
            used[d] = true;
        }
        // Sum of d * bucket[d]: a running sum from the top bucket down, added up.
        Point running = Point::identity(), sum = Point::identity();
        bool runningUsed = false, sumUsed = false;
        for (std::size_t d = buckets.size(); d-- > 1;) {
            if (used[d]) {
                running = runningUsed ? running + buckets[d] : buckets[d];
                runningUsed = true;
            }
            if (runningUsed) {
                sum = sumUsed ? sum + running : running;
                sumUsed = true;
            }
        }
        if (sumUsed) {
            result = resultUsed ? result + sum : sum;
            resultUsed = true;
        }
    }
    return result;
}

} // namespace

std::optional<std::size_t> firstFailure(std::span<const Item> items) {
    const auto single = [](const Item& item) {
        Bytes message(item.tag.begin(), item.tag.end());
        append(message, item.body);
        return Edwards25519::verify(item.publicKey, message, item.signature);
    };
    if (items.size() < smallestBatch) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!single(items[i])) return i;
        return std::nullopt;
    }

    // Each distinct key is decoded and checked once; its terms are gathered into one.
    struct KeyTerm {
        std::optional<Point> point;
        std::size_t index = 0;
    };
    std::unordered_map<Bytes32, KeyTerm, Key32Hash> keys;
    std::vector<Point> points{Point::base()};
    std::vector<Bytes32> scalars(1);
    std::vector<Wide> keySums;
    std::vector<Point> rPoints;
    std::vector<std::array<u64, 2>> zs;
    rPoints.reserve(items.size());
    zs.reserve(items.size());
    Wide sSum;

    // Everything a single check could refuse without the equation is settled here, in
    // order; the first such refusal ends the batch there.
    std::size_t end = 0;
    for (; end < items.size(); ++end) {
        const Item& item = items[end];
        if (item.signature.size() != 64 || item.publicKey.size() != 32) break;
        const ByteView r = item.signature.first(32), s = item.signature.subspan(32);
        if (!sBelowOrder(s)) break;
        Bytes32 keyBytes;
        std::copy(item.publicKey.begin(), item.publicKey.end(), keyBytes.begin());
        auto [it, fresh] = keys.try_emplace(keyBytes);
        if (fresh) {
            it->second.point = Edwards25519::publicKeyPoint(item.publicKey);
            if (it->second.point) {
                it->second.index = points.size();
                points.push_back(-*it->second.point);
                scalars.emplace_back();
                keySums.emplace_back();
            }
        }
        if (!it->second.point) break;
        std::optional<Point> rPoint = Point::decode(r);
        if (!rPoint) break;
        const crypto::Digest64 digest = crypto::sha512({r, item.publicKey, bytesOf(item.tag), item.body});
        const Bytes32 k = Edwards25519::Scalar::reduce(digest);

        std::array<u64, 2> z;
        crypto::randomBytes(std::span(reinterpret_cast<std::uint8_t*>(z.data()), 16));
        Bytes32 sBytes;
        std::copy(s.begin(), s.end(), sBytes.begin());
        sSum.addProduct(z, sBytes);
        Wide& keySum = keySums[it->second.index - 1];
        keySum.addProduct(z, k);
        if ((end + 1) % reduceEvery == 0) {
            sSum.setTo(sSum.reduced());
            for (Wide& w : keySums) w.setTo(w.reduced());
        }
        rPoints.push_back(-*rPoint);
        zs.push_back(z);
    }

    // z_i * 8 * (S_i B - R_i - k_i A_i) summed over the batch: the identity exactly when
    // every equation holds, but for a chance of 2^-128.
    if (end > 0) {
        scalars[0] = sSum.reduced();
        for (std::size_t i = 0; i < keySums.size(); ++i) scalars[i + 1] = keySums[i].reduced();
        const std::size_t longCount = points.size();
        for (std::size_t i = 0; i < rPoints.size(); ++i) {
            points.push_back(rPoints[i]);
            Bytes32 z{};
            std::memcpy(z.data(), zs[i].data(), 16);
            scalars.push_back(z);
        }
        const Point total = multiScalar(points, scalars, longCount);
        if (!total.doubled().doubled().doubled().isIdentity()) {
            for (std::size_t i = 0; i < end; ++i)
                if (!single(items[i])) return i;
            // A failing sum always has a failing term; reaching here is a bug.
            VANTRELLE_CHECK(false);
        }
    }
    if (end < items.size()) return end;
    return std::nullopt;
}

} // namespace vantrelle::BatchVerify
