#pragma once

// Keys, byte helpers and cheap stamp parameters shared by the record, disk file and custody
// tests. Expected values in those tests come from libsodium or python3, never from here.

#include "core/Bytes.h"
#include "core/DiskError.h"
#include "core/KeyPair.h"
#include "core/Stamp.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <string_view>

namespace vantrelle::test {

inline Bytes unhex(std::string_view text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

// A key pair from a seed of 32 equal bytes; the RFC 8032 TEST 1 seed for `rfcKey`.
inline KeyPair keyFrom(std::uint8_t fill) {
    return KeyPair(Bytes(32, fill));
}
inline KeyPair rfcKey() {
    return KeyPair(unhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
}

// Stamps that any nonce meets, over the least memory Argon2id accepts: for every hop whose
// stamp a test does not look at.
inline StampParams cheapStamp() {
    return StampParams{8, 0};
}

// libsodium's verdict on a signature over exactly these bytes: the oracle for ours.
inline bool sodiumVerifies(ByteView key, ByteView message, ByteView signature) {
    return signature.size() == 64 && key.size() == 32 &&
           crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                       key.data()) == 0;
}

inline Bytes concat(std::initializer_list<ByteView> parts) {
    Bytes out;
    for (ByteView p : parts) append(out, p);
    return out;
}

} // namespace vantrelle::test
