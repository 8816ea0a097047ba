#include "DesktopCore/SystemRandom.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

using DesktopCore::fillRandom;

// One getrandom call hands out at most 32 MiB - 1 bytes; a buffer past that is filled only if the
// short reads are continued. Each size is checked at its last 32 bytes, which a lost tail leaves zero.
TEST(SystemRandom, FillsEveryByteOfEachSize)
{
    for (const std::size_t size : {std::size_t{0}, std::size_t{32}, std::size_t{257}, (std::size_t{1} << 25) + 32}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes(size);
        ASSERT_TRUE(fillRandom(bytes));
        if (size == 0) continue;
        const auto tail = bytes.end() - 32;
        EXPECT_FALSE(std::all_of(tail, bytes.end(), [](std::uint8_t byte) { return byte == 0; }));
    }
}

TEST(SystemRandom, TwoKeysDiffer)
{
    std::vector<std::uint8_t> first(32), second(32);
    ASSERT_TRUE(fillRandom(first));
    ASSERT_TRUE(fillRandom(second));
    EXPECT_NE(first, second);
}

} // namespace
