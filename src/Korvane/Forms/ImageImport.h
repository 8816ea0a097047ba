// Taking a chosen picture into a typed form as a PNG of bounded size, and why that can fail.

#pragma once

#include "Korvane/FileRules/FileFailure.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

class QObject;

namespace Korvane {

// Why a picture could not be taken: a file failure, or the system's words for a file that could not
// be read.
struct ImageImportFailure {
    std::optional<FileFailure> failure;
    std::string description;

    std::string message() const;
};

// A chosen picture as the typed form stores it: at most maxFileBytes read, then PNGs made from the
// full image (upright, longest side at each step of the ladder) until one fits maxPNGBytes.
namespace ImageImport {
inline constexpr std::int64_t maxFileBytes = 10'485'760;
inline constexpr std::int64_t maxPNGBytes = 196'608;
inline constexpr std::array<int, 6> ladder{1024, 768, 512, 384, 256, 128};
// The decoder's memory limit, in megabytes, for the full picture before scaling.
inline constexpr int allocationLimitMB = 512;

// Blocking; the PNG file's bytes.
std::expected<QByteArray, ImageImportFailure> pngOf(const QString& path);
// Runs pngOf on the thread pool and hands the outcome to `done` on `receiver`'s thread while the
// receiver lives.
void start(const QString& path, QObject* receiver, std::function<void(std::expected<QByteArray, ImageImportFailure>)> done);
} // namespace ImageImport

} // namespace Korvane
