// What a person may import into the recording store, and the copy of such an audio file: read from
// one descriptor of a regular file, bounded, synced before it counts.
#include "Korvane/Transcription/ImportCopy.h"
#include "Korvane/Transcription/TranscriptionModel.h"

#include <QMimeDatabase>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvane {

// One list with the cloud files', so a file takes the same way into a transcript from either side.
const std::vector<std::string_view>& TranscriptionModel::supportedAudioExtensions()
{
    return cloudAudioExtensions();
}

bool TranscriptionModel::isImportable(std::string_view extension)
{
    const auto& extensions = supportedAudioExtensions();
    const auto lowered = QString::fromUtf8(extension.data(), qsizetype(extension.size())).toLower().toStdString();
    return std::find(extensions.begin(), extensions.end(), lowered) != extensions.end();
}

QStringList TranscriptionModel::importableTypes()
{
    QStringList patterns;
    for (const auto extension : supportedAudioExtensions()) patterns << QStringLiteral("*.") + QString::fromLatin1(extension);
    // The generic audio types, then the generic video types.
    for (const auto* family : {"audio/", "video/"}) {
        QStringList others;
        for (const QMimeType& type : QMimeDatabase().allMimeTypes())
            if (type.name().startsWith(QLatin1String(family)))
                for (const QString& glob : type.globPatterns())
                    if (!patterns.contains(glob) && !others.contains(glob)) others << glob;
        others.sort();
        patterns += others;
    }
    return patterns;
}

bool copyImportedFile(const std::filesystem::path& from, const std::filesystem::path& to, std::uint64_t maxImportBytes)
{
    const int source = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (source < 0) return false;
    struct stat status{};
    if (::fstat(source, &status) != 0 || !S_ISREG(status.st_mode) || std::uint64_t(status.st_size) > maxImportBytes ||
        status.st_size == 0) {
        ::close(source);
        return false;
    }
    const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (target < 0) {
        ::close(source);
        return false;
    }
    // Only the length first seen is read, and then one byte more: a file still being written is refused
    // as soon as it has grown, instead of being chased to an end it may never reach.
    const auto expected = std::uint64_t(status.st_size);
    std::vector<char> buffer(1 << 20);
    std::uint64_t copied = 0;
    bool good = true;
    while (good && copied < expected) {
        const ssize_t n = ::read(source, buffer.data(), std::size_t(std::min<std::uint64_t>(buffer.size(), expected - copied)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            good = false;
            break;
        }
        copied += std::uint64_t(n);
        for (ssize_t done = 0; good && done < n;) {
            const ssize_t w = ::write(target, buffer.data() + done, std::size_t(n - done));
            if (w <= 0) good = false;
            else done += w;
        }
    }
    if (good) {
        char more = 0;
        ssize_t n = 0;
        while ((n = ::read(source, &more, 1)) < 0 && errno == EINTR) {}
        struct stat after{};
        good = n == 0 && ::fstat(source, &after) == 0 && std::uint64_t(after.st_size) == expected && ::fsync(target) == 0;
    }
    ::close(source);
    ::close(target);
    if (!good) ::unlink(to.c_str());
    return good;
}

} // namespace Korvane
