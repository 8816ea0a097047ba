// The transcription model's texts of a recording: its duration, details line, status and action keys and progress line.

#include "Korvane/Transcription/TranscriptionModel.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LocalDates.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Korvane {

// Rounds to whole seconds first and picks the form afterwards, so 59.6 becomes 60 and reads
// "1:00". NaN, infinity, zero and negative values read "0:00".
std::string TranscriptionModel::formatDuration(double seconds)
{
    long long total = 0;
    // The upper bound is applied before rounding, so the conversion to an integer cannot overflow.
    if (std::isfinite(seconds) && seconds > 0) total = seconds > 2147483647.0 ? 2147483647 : std::llround(seconds);
    char buffer[40];
    // Hours appear from 3600 seconds on. For 3661: 3661 / 3600 is 1, 61 % 60 is 1 and 3661 % 60 is
    // 1, giving "1:01:01".
    if (total >= 3600) std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else std::snprintf(buffer, sizeof buffer, "%lld:%02lld", total / 60, total % 60);
    return buffer;
}

// The order of the checks decides: a recorded failure outranks the status, and the status outranks
// the recovered mark. The returned views refer to literals and stay valid.
std::string_view TranscriptionModel::localStatusKey(const LocalRecording& recording)
{
    if (recording.lastError) switch (*recording.lastError) {
        case LocalRecording::Failure::conversion: return "DESKTOP_LOCAL_RECORDING.STATUS_CONVERSION_FAILED";
        case LocalRecording::Failure::upload: return "DESKTOP_LOCAL_RECORDING.STATUS_UPLOAD_FAILED";
        case LocalRecording::Failure::processing: return "DESKTOP_LOCAL_RECORDING.STATUS_PROCESSING_FAILED";
        }
    // A recording that still has the status uploading, with no failure recorded, is described as
    // an interrupted upload.
    if (recording.status == LocalRecording::Status::uploading) return "DESKTOP_LOCAL_RECORDING.STATUS_UPLOAD_INTERRUPTED";
    if (recording.status == LocalRecording::Status::processing) return "DESKTOP_LOCAL_RECORDING.STATUS_PROCESSING";
    if (recording.recovered.value_or(false)) return "DESKTOP_LOCAL_RECORDING.STATUS_RECOVERED";
    return "DESKTOP_LOCAL_RECORDING.STATUS_STOPPED";
}

// Only a stopped recording without a failure offers processing; every other state offers a retry.
std::string_view TranscriptionModel::localActionKey(const LocalRecording& recording)
{
    return !recording.lastError && recording.status == LocalRecording::Status::stopped ? "DESKTOP_LOCAL_RECORDING.PROCESS" : "DESKTOP_LOCAL_RECORDING.RETRY";
}

std::string TranscriptionModel::localDetails(const LocalRecording& recording, L10n& l10n)
{
    const QLocale locale;
    // The abbreviated date with the short time, in the locale's order and month names.
    std::string date = localDateText(recording.startedAt, "yMMMdjmm", locale.bcp47Name().toStdString());
    // When no localised text comes back, the start time is read as milliseconds since the epoch
    // and written in the locale's short date and time.
    if (date.empty()) {
        const QDateTime started = QDateTime::fromMSecsSinceEpoch(qint64(recording.startedAt));
        date = (locale.toString(started.date(), QLocale::ShortFormat) + u' ' + locale.toString(started.time(), QLocale::ShortFormat)).toStdString();
    }
    const std::string duration = formatDuration(TranscriptionUpload::recordingDuration(recording));
    // The traditional format counts in steps of 1024 with one decimal: 1572864 bytes is 1.5 MB,
    // with the locale's own decimal sign.
    const std::string size = locale.formattedDataSize(qint64(recording.byteCount), 1, QLocale::DataSizeTraditionalFormat).toStdString();
    return l10n.text("DESKTOP_LOCAL_RECORDING.DETAILS", {{"date", date}, {"duration", duration}, {"size", size}});
}

std::string TranscriptionModel::progressText(const Progress& progress, L10n& l10n)
{
    switch (progress.phase) {
    case Progress::Phase::converting: return l10n.text("DESKTOP_LOCAL_RECORDING.CONVERTING");
    case Progress::Phase::uploading: {
        // A share outside 0 to 1 is clamped rather than shown as nonsense.
        const double share = progress.value && std::isfinite(*progress.value) ? std::clamp(*progress.value, 0.0, 1.0) : 0.0;
        // The share is shown as a rounded whole percentage: 0.426 becomes 43. A missing or
        // non-finite value shows 0.
        return l10n.text("DESKTOP_LOCAL_RECORDING.UPLOADING", {{"percent", std::to_string(std::lround(share * 100))}});
    }
    // Leaves the switch for the return below, which also ends the function for a value outside the
    // listed phases.
    case Progress::Phase::processing: break;
    }
    return l10n.text("DESKTOP_LOCAL_RECORDING.PROCESSING");
}

} // namespace Korvane
