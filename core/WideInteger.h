#pragma once

// Unsigned integers of a fixed number of 64-bit words, for the arithmetic on scalars modulo
// the group order: reductions, products, and the sums a batch of signatures adds up. Words
// are little-endian, as the scalars' bytes are. Everything is inline: these run inside the
// signature checks, where a call costs as much as the arithmetic.

#include "core/Bytes.h"
#include "core/Check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace vantrelle {

__extension__ typedef unsigned __int128 u128;

// Eight little-endian bytes.
inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

inline void store64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

template <std::size_t N> struct WideInteger {
    using Word = std::uint64_t;
    std::array<Word, N> words{};

    // Up to 8N little-endian bytes (more stops the program); missing high bytes are zero.
    static WideInteger fromBytes(ByteView bytes) {
        VANTRELLE_CHECK(bytes.size() <= 8 * N);
        WideInteger r;
        std::size_t i = 0;
        for (; i + 8 <= bytes.size(); i += 8) r.words[i / 8] = load64(bytes.data() + i);
        for (std::size_t k = bytes.size(); k-- > i;)
            r.words[i / 8] = (r.words[i / 8] << 8) | bytes[k];
        return r;
    }

    // The low 8M bytes, little-endian (M words, at most N).
    template <std::size_t M = N> std::array<std::uint8_t, 8 * M> bytes() const {
        static_assert(M <= N);
        std::array<std::uint8_t, 8 * M> out;
        for (std::size_t i = 0; i < M; ++i) store64(out.data() + 8 * i, words[i]);
        return out;
    }

    // The same value in M words: the high words are dropped, or zero words added.
    template <std::size_t M> WideInteger<M> resized() const {
        WideInteger<M> r;
        std::copy_n(words.begin(), std::min(M, N), r.words.begin());
        return r;
    }

    bool isZero() const {
        return std::all_of(words.begin(), words.end(), [](Word w) { return w == 0; });
    }

    // The position of the highest set bit plus one; 0 for zero.
    int bitLength() const {
        for (std::size_t i = N; i-- > 0;)
            if (words[i] != 0) return int(64 * i) + 64 - __builtin_clzll(words[i]);
        return 0;
    }

    friend bool operator<(const WideInteger& a, const WideInteger& b) {
        for (std::size_t i = N; i-- > 0;)
            if (a.words[i] != b.words[i]) return a.words[i] < b.words[i];
        return false;
    }
    friend bool operator==(const WideInteger&, const WideInteger&) = default;

    // The value times 2^s; bits past the top word are dropped.
    WideInteger shiftedLeft(int s) const {
        WideInteger r;
        const int wordShift = s / 64, bits = s % 64;
        for (int i = int(N) - 1; i >= wordShift; --i) {
            const std::size_t from = std::size_t(i - wordShift);
            Word v = words[from] << bits;
            if (bits != 0 && from > 0) v |= words[from - 1] >> (64 - bits);
            r.words[std::size_t(i)] = v;
        }
        return r;
    }

    // The value divided by 2, rounded down.
    WideInteger halved() const {
        WideInteger r;
        for (std::size_t i = 0; i + 1 < N; ++i) r.words[i] = (words[i] >> 1) | (words[i + 1] << 63);
        r.words[N - 1] = words[N - 1] >> 1;
        return r;
    }

    // Adds b in place; returns the carry out of the top word.
    bool add(const WideInteger& b) {
        Word carry = 0;
        for (std::size_t i = 0; i < N; ++i) {
            const u128 s = u128(words[i]) + b.words[i] + carry;
            words[i] = static_cast<Word>(s);
            carry = static_cast<Word>(s >> 64);
        }
        return carry != 0;
    }

    // Subtracts b in place, modulo 2^(64N); returns whether it borrowed (b was larger).
    bool subtract(const WideInteger& b) {
        Word borrow = 0;
        for (std::size_t i = 0; i < N; ++i) {
            const u128 d = u128(words[i]) - b.words[i] - borrow;
            words[i] = static_cast<Word>(d);
            borrow = static_cast<Word>(d >> 64) & 1;
        }
        return borrow != 0;
    }

    // Adds a*b in place. The caller bounds the sum below 2^(64N); a carry out of the top word
    // stops the program.
    template <std::size_t A, std::size_t B>
    void addProduct(const WideInteger<A>& a, const WideInteger<B>& b) {
        static_assert(A + B <= N);
        for (std::size_t i = 0; i < A; ++i) {
            Word carry = 0;
            for (std::size_t j = 0; j < B; ++j) {
                const u128 t = u128(a.words[i]) * b.words[j] + words[i + j] + carry;
                words[i + j] = static_cast<Word>(t);
                carry = static_cast<Word>(t >> 64);
            }
            for (std::size_t k = i + B; carry != 0 && k < N; ++k) {
                const u128 t = u128(words[k]) + carry;
                words[k] = static_cast<Word>(t);
                carry = static_cast<Word>(t >> 64);
            }
            VANTRELLE_CHECK(carry == 0);
        }
    }

    // The whole product, which always fits N + M words.
    template <std::size_t M> WideInteger<N + M> times(const WideInteger<M>& b) const {
        WideInteger<N + M> r;
        for (std::size_t i = 0; i < N; ++i) {
            Word carry = 0;
            for (std::size_t j = 0; j < M; ++j) {
                const u128 t = u128(words[i]) * b.words[j] + r.words[i + j] + carry;
                r.words[i + j] = static_cast<Word>(t);
                carry = static_cast<Word>(t >> 64);
            }
            r.words[i + M] = carry;
        }
        return r;
    }
};

} // namespace vantrelle
