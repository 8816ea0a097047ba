// The macro that passes a failed result's error on to the caller.

#pragma once

#include <expected>
#include <utility>

// Propagates the error of a std::expected to the caller, yielding its value otherwise.
// The caller's error type must be constructible from the inner one.
#define TRY(expr)                                                                                  \
    __extension__({                                                                                \
        auto&& tryResult_ = (expr);                                                                \
        if (!tryResult_) return std::unexpected(std::move(tryResult_).error());                    \
        std::move(tryResult_).value();                                                             \
    })
