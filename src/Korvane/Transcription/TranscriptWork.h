// A transcript as the transcription screen works on it: its record, title, editor formatting and export.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// One transcript of the user's "transcripties", as the screen shows and works on it.
struct TranscriptRecord {
    std::string id;
    std::string userId;
    std::string title;
    std::string text;
    std::string minutes; // "vergadernotulen"
    std::string status;  // "completed" when the document has none
    std::optional<DesktopCore::Timestamp> date;
    double duration = 0; // seconds
    // The stored audio parts in upload order; none once "audioDeleted" is true.
    std::vector<std::string> audioURLs;

    static TranscriptRecord fromDocument(std::string id, const DesktopCore::AnyValue::Map& data);
    // The trimmed title; without one its creation date and time in the user's locale, else `untitled`.
    std::string displayTitle(std::string_view untitled) const;
    // Whether the trimmed, lower-cased search is empty or found in the display title, the date, the
    // text or the minutes.
    bool matches(std::string_view search, std::string_view untitled) const;
    // The part the player opens with: the first whose (percent-decoded) address names the final
    // full recording, else the first.
    std::size_t preferredPartIndex() const;
    friend bool operator==(const TranscriptRecord&, const TranscriptRecord&) = default;
};

// Leading and trailing white space and line breaks removed.
std::string trimmedText(std::string_view text);
bool isBlank(std::string_view text);

// A title a transcript takes: not empty and at most 120 user-perceived characters once trimmed.
inline constexpr std::size_t maximumTitleCharacters = 120;
std::optional<std::string> acceptedTitle(std::string_view title);

// The editor's formatting: markers around the selection, or a placeholder where nothing is selected.
enum class MarkdownFormat { bold, italic, heading1, heading2, heading3 };
struct FormattedText {
    QString text;
    qsizetype caret = 0;
};
// `selection` as [start, end) in the text's UTF-16 units; none (or a stale one past the end): the end.
FormattedText applyFormat(const QString& text, std::optional<std::pair<qsizetype, qsizetype>> selection,
                          MarkdownFormat format);

// The "exporteerResponse" request.
DesktopCore::AnyValue exportPayload(std::string_view content, std::string_view format, std::string_view tenant,
                                    std::string_view schoolID, bool includeHeaders);
// The storage object a rendered export's file record ("bestanden") names: its "storagePath" and its
// "file" joined with one "/"; none unless the record holds both as texts.
std::optional<std::string> exportStoragePath(const DesktopCore::AnyValue::Map& record);
// The name a save dialog offers: the title with "/" as "-", then the download's extension.
QString exportFileName(const QString& title, const QString& downloadedFile);

} // namespace Korvane
