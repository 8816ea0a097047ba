// The samples between the capture and the on-device decoder: a burst far beyond the ring's first
// size, pushed while nothing reads, comes out whole and in order.

#include "Korvane/Media/SampleQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using Korvane::SampleQueue;

// Sample i of a burst, distinct over a long stretch so a lost or reordered piece shows.
std::int16_t sampleAt(std::size_t i)
{
    return static_cast<std::int16_t>(i % 32749);
}

TEST(SampleQueue, ABurstFasterThanTheReaderLosesNothing)
{
    const struct {
        const char* name;
        std::size_t capacity;
        std::size_t buffers;
        std::size_t readFirst;
    } cases[] = {
        // A minute of 100 ms buffers into a ring of one second, read only after the burst.
        {"read after the burst", 16000, 600, 0},
        // The reader takes a little first, so the queued samples wrap round the ring when it grows.
        {"wrapped when it grows", 16000, 600, 5000},
        {"a buffer larger than the ring", 100, 3, 0},
    };
    for (const auto& c : cases) {
        SampleQueue queue(c.capacity);
        constexpr std::size_t perBuffer = 1600;
        std::size_t written = 0;
        std::vector<std::int16_t> read;
        const auto pushBuffer = [&] {
            std::vector<std::int16_t> buffer(perBuffer);
            for (auto& sample : buffer)
                sample = sampleAt(written++);
            queue.push(buffer);
        };
        if (c.readFirst > 0) {
            while (written < c.readFirst + c.capacity / 2)
                pushBuffer();
            std::vector<std::int16_t> first(c.readFirst);
            ASSERT_EQ(queue.pop(first), c.readFirst) << c.name;
            read.insert(read.end(), first.begin(), first.end());
        }
        while (written < c.buffers * perBuffer)
            pushBuffer();
        queue.close();
        queue.push(std::vector<std::int16_t>(perBuffer, 7)); // after the end: ignored
        std::array<std::int16_t, 4096> block{};
        while (const auto count = queue.pop(block))
            read.insert(read.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count));
        ASSERT_EQ(read.size(), written) << c.name;
        for (std::size_t i = 0; i < read.size(); ++i)
            if (read[i] != sampleAt(i)) {
                ADD_FAILURE() << c.name << ": sample " << i;
                break;
            }
    }
}

// A reader on its own thread that is slower than the capture still receives every sample.
TEST(SampleQueue, ASlowReaderOnItsOwnThreadGetsEverySample)
{
    SampleQueue queue(1600);
    constexpr std::size_t total = 16000 * 20;
    std::vector<std::int16_t> read;
    std::thread reader([&] {
        std::array<std::int16_t, 97> block{};
        while (const auto count = queue.pop(block)) {
            read.insert(read.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count));
            std::this_thread::yield();
        }
    });
    std::vector<std::int16_t> buffer(1600);
    for (std::size_t written = 0; written < total;) {
        for (auto& sample : buffer)
            sample = sampleAt(written++);
        queue.push(buffer);
    }
    queue.close();
    reader.join();
    ASSERT_EQ(read.size(), total);
    for (std::size_t i = 0; i < read.size(); ++i)
        if (read[i] != sampleAt(i)) {
            ADD_FAILURE() << "sample " << i;
            break;
        }
}

} // namespace
