#pragma once

#include "DesktopCore/Base64.h"

#include <zlib.h>

#include <cstdint>
#include <span>
#include <string>

namespace TestImages {

// A grey RGB PNG of the given size, made here so tests need no picture files; with `alpha` an
// RGBA one whose see-through values are noise too; `interlaced` stores it in Adam7's seven passes.
inline std::string png(std::uint32_t width, std::uint32_t height, bool noise = false, bool alpha = false, bool interlaced = false)
{
    auto be32 = [](std::string& out, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
    };
    auto chunk = [&](std::string& out, const std::string& type, const std::string& data) {
        be32(out, static_cast<std::uint32_t>(data.size()));
        const std::string body = type + data;
        out += body;
        be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    std::string header;
    be32(header, width);
    be32(header, height);
    header += std::string{8, static_cast<char>(alpha ? 6 : 2), 0, 0, static_cast<char>(interlaced ? 1 : 0)};
    const std::uint32_t channels = alpha ? 4 : 3;
    std::string raw;
    const auto rows = [&](std::uint32_t columns, std::uint32_t count) {
        for (std::uint32_t y = 0; y < count; ++y) {
            raw.push_back(0);
            if (!noise) {
                raw.append(columns * channels, static_cast<char>(0x80));
                continue;
            }
            // A fixed pseudo-random pattern: incompressible, the same on every run.
            static std::uint32_t state = 2463534242u;
            for (std::uint32_t x = 0; x < columns * channels; ++x) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                raw.push_back(static_cast<char>(state & 0xFF));
            }
        }
    };
    if (!interlaced) {
        rows(width, height);
    } else {
        // Adam7: each pass's first column and row and its steps.
        constexpr std::uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& pass : passes) {
            const std::uint32_t columns = width > pass[0] ? (width - pass[0] + pass[2] - 1) / pass[2] : 0;
            const std::uint32_t count = height > pass[1] ? (height - pass[1] + pass[3] - 1) / pass[3] : 0;
            if (columns > 0) rows(columns, count);
        }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    packed.resize(size);
    std::string out = "\x89PNG\r\n\x1a\n";
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", "");
    return out;
}

// A PNG as a data URL, the way a picture stands inside the Markdown a writer is given.
inline std::string dataURL(const std::string& png)
{
    return "data:image/png;base64," +
           DesktopCore::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
}

} // namespace TestImages
