#pragma once

// Checking the error the core throws: its code, which callers test, and its sentence, which
// users read. Every core test that expects a refusal goes through these.

#include "core/DiskError.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace vantrelle::test {

// The error `f` throws, or nothing when it returns.
template <typename F> std::optional<VantrelleError> errorOf(F&& f) {
    try {
        f();
    } catch (const VantrelleError& e) {
        return e;
    }
    return std::nullopt;
}

// Runs `f` and expects a VantrelleError with this code and sentence.
template <typename F> void expectRefusal(F&& f, DiskError code, std::string_view message) {
    const std::optional<VantrelleError> e = errorOf(f);
    if (!e) {
        ADD_FAILURE() << "no error; expected: " << message;
        return;
    }
    EXPECT_EQ(e->code(), code) << e->message();
    EXPECT_EQ(e->message(), message);
}

// The sentence of the error `f` throws, which must carry `code`, or "" when it returns.
template <typename F> std::string refusalOf(F&& f, DiskError code) {
    const std::optional<VantrelleError> e = errorOf(f);
    if (!e) return "";
    EXPECT_EQ(e->code(), code) << e->message();
    return e->message();
}

// What `f` gives: its result, or the sentence of the error it throws, which must carry `code`.
template <typename F>
std::variant<std::invoke_result_t<F&>, std::string> outcomeOf(F&& f, DiskError code) {
    try {
        return f();
    } catch (const VantrelleError& e) {
        EXPECT_EQ(e.code(), code) << e.message();
        return e.message();
    }
}

} // namespace vantrelle::test
