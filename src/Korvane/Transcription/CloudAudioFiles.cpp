// Which cloud files are audio or video, how they are sorted, and what their records say of processing.

#include "Korvane/Transcription/CloudAudioFiles.h"

#include "Korvane/Transcription/TranscriptFields.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <utility>

namespace Korvane {

using DesktopCore::AnyValue;
using namespace TranscriptFields;

// Turns a cloud file's record into a list entry or rejects it, and supplies the list's order and
// the reading of its processing state. A record qualifies by content type or else by the
// lower-cased suffix of "file": "Talk.MP3" without a content type gives "mp3" and is kept. An
// entry has a transcript only if rawSegments() returns something, so a malformed segment list
// counts as none.
std::optional<CloudAudioFile> CloudAudioFile::fromDocument(std::string id, const AnyValue::Map& data)
{
    const std::string file = stringField(data, "file");
    const AnyValue* original = field(data, "originalFileName");
    const std::string contentType = stringField(data, "contentType");
    if (const AnyValue* hidden = field(data, "hiddenInFileManager"); hidden && hidden->boolValue() == true) return std::nullopt;
    if (!contentType.starts_with("audio/") && !contentType.starts_with("video/")) {
        const auto& extensions = cloudAudioExtensions();
        const std::string extension = QFileInfo(QString::fromStdString(file)).suffix().toLower().toStdString();
        if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) return std::nullopt;
    }
    CloudAudioFile entry;
    entry.id = std::move(id);
    // The original name wins whenever it is a string, even an empty one.
    entry.name = original && original->stringValue() ? *original->stringValue() : file;
    if (const AnyValue* meta = field(data, "_fl_meta_"))
        if (const AnyValue* created = (*meta)["createdDate"]) entry.date = created->timestampValue();
    entry.status = stringField(data, "status");
    entry.hasTranscript = !rawSegments(data).empty();
    return entry;
}

bool cloudAudioFileIsNewer(const CloudAudioFile& a, const CloudAudioFile& b)
{
    // Two undated files are not newer than each other, so a stable sort keeps their order.
    if (!b.date) return a.date.has_value();
    if (!a.date) return false;
    // Nanoseconds decide between equal seconds: (10, 5) is newer than (10, 3).
    return std::pair(a.date->seconds, a.date->nanoseconds) > std::pair(b.date->seconds, b.date->nanoseconds);
}

const std::vector<std::string_view>& cloudAudioExtensions()
{
    static const std::vector<std::string_view> extensions{"mp3", "mp4",  "mpeg", "mpga", "m4a",
                                                          "wav", "webm", "ogg",  "flac", "aac"};
    return extensions;
}

AnyValue::Array rawSegments(const AnyValue::Map& record)
{
    const AnyValue* transcription = field(record, "transcription");
    const AnyValue* segments = transcription && transcription->mapValue() ? (*transcription)["rawSegments"] : nullptr;
    if (!segments || !segments->arrayValue()) return {};
    for (const auto& segment : *segments->arrayValue())
        if (!segment.mapValue()) return {};
    return *segments->arrayValue();
}

bool isProcessing(const AnyValue::Map& record)
{
    const AnyValue* waiting = field(record, "wachtOpVerwerking");
    // Either sign is enough on its own.
    return stringField(record, "status") == "verwerken" || (waiting && waiting->boolValue() == true);
}

} // namespace Korvane
