// How a transcript is read, titled, searched, formatted in the editor and exported.

#include "Korvane/Transcription/TranscriptWork.h"

#include "Korvane/Localisation/LocalDates.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Transcription/TranscriptFields.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include "DesktopCore/PercentEncoding.h"
#include "DesktopCore/TextMeasures.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace Korvane {

using DesktopCore::AnyValue;
using namespace TranscriptFields;

TranscriptRecord TranscriptRecord::fromDocument(std::string id, const AnyValue::Map& data)
{
    TranscriptRecord record;
    record.id = std::move(id);
    record.userId = stringField(data, "userId");
    record.title = stringField(data, "title");
    record.text = stringField(data, "text");
    record.minutes = stringField(data, "vergadernotulen");
    const AnyValue* status = field(data, "status");
    // The fallback also applies when the field holds something other than text.
    record.status = status && status->stringValue() ? *status->stringValue() : "completed";
    if (const AnyValue* meta = field(data, "_fl_meta_"))
        if (const AnyValue* created = (*meta)["createdDate"]) record.date = created->timestampValue();
    if (const AnyValue* duration = field(data, "duration")) record.duration = duration->numberValue().value_or(0);
    const AnyValue* deleted = field(data, "audioDeleted");
    // Only a true boolean hides the audio; a missing field or another value lets the addresses
    // through.
    if (!(deleted && deleted->boolValue() == true))
        if (const AnyValue* audio = field(data, "audioUrl")) {
            if (const auto* single = audio->stringValue()) {
                record.audioURLs.push_back(*single);
            } else if (const auto* list = audio->arrayValue()) {
                // A list holding anything but texts gives no addresses.
                if (std::all_of(list->begin(), list->end(), [](const AnyValue& entry) { return entry.stringValue() != nullptr; }))
                    for (const auto& entry : *list)
                        record.audioURLs.push_back(*entry.stringValue());
            }
            // Runs for both forms, so an empty address can't take up a place in the list that
            // preferredPartIndex returns an index into.
            std::erase_if(record.audioURLs, [](const std::string& url) { return url.empty(); });
        }
    return record;
}

std::size_t TranscriptRecord::preferredPartIndex() const
{
    // Matches "final_full", "_final." or "_final_" in any case, so "rec_FINAL.m4a" counts and
    // "rec_finale.m4a" doesn't. It is static so that the pattern is built once.
    static const QRegularExpression finalPart(QStringLiteral("(?:final_full|_final(?:\\.|_))"),
                                              QRegularExpression::CaseInsensitiveOption);
    for (std::size_t i = 0; i < audioURLs.size(); ++i) {
        // An address may carry its name escaped: "rec%5Ffinal.m4a" only matches once "%5F" is "_"
        // again. If decoding fails, the address is tested as it stands.
        const auto decoded = DesktopCore::percentDecode(audioURLs[i]);
        if (finalPart.match(QString::fromStdString(decoded.value_or(audioURLs[i]))).hasMatch()) return i;
    }
    // Also the answer for an empty list, so a caller must check that there are parts before using
    // the index.
    return 0;
}

std::string trimmedText(std::string_view text) { return utf8(QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed()); }

bool isBlank(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().isEmpty(); }

std::optional<std::string> acceptedTitle(std::string_view title)
{
    std::string trimmed = trimmedText(title);
    // Counts what a reader sees as one character, so an emoji built from several code points
    // counts once. A title that is too long is refused, not shortened.
    if (trimmed.empty() || DesktopCore::graphemeCount(trimmed) > maximumTitleCharacters) return std::nullopt;
    return trimmed;
}

FormattedText applyFormat(const QString& text, std::optional<std::pair<qsizetype, qsizetype>> selection,
                          MarkdownFormat format)
{
    // Both ends start at the end of the text, so without a usable selection the marker is appended
    // there.
    qsizetype start = text.size();
    qsizetype end = text.size();
    // A selection is used whole or not at all: if it is reversed, negative or reaches past the
    // text, neither end is kept, which keeps the index arithmetic below in range.
    if (selection && selection->first >= 0 && selection->first <= selection->second && selection->second <= text.size()) {
        start = selection->first;
        end = selection->second;
    }
    const QString chosen = text.mid(start, end - start);
    QString replacement;
    switch (format) {
    case MarkdownFormat::bold:
        replacement = QStringLiteral("**") + (chosen.isEmpty() ? QStringLiteral("vet") : chosen) + QStringLiteral("**");
        break;
    case MarkdownFormat::italic:
        replacement = QStringLiteral("*") + (chosen.isEmpty() ? QStringLiteral("cursief") : chosen) + QStringLiteral("*");
        break;
    case MarkdownFormat::heading1:
    case MarkdownFormat::heading2:
    case MarkdownFormat::heading3: {
        const int level = format == MarkdownFormat::heading1 ? 1 : format == MarkdownFormat::heading2 ? 2 : 3;
        // A Markdown heading has to begin its line, so a line break goes in front when the
        // selection starts mid-line. With the caret after "abc", heading2 inserts "\n## Kop
        // 2\n\n".
        const bool lineStart = start == 0 || text.at(start - 1) == u'\n';
        replacement = (lineStart ? QString() : QStringLiteral("\n")) + QString(level, u'#') + u' ' +
                      (chosen.isEmpty() ? QStringLiteral("Kop %1").arg(level) : chosen) + QStringLiteral("\n\n");
        break;
    }
    }
    FormattedText result{text.left(start) + replacement + text.mid(end), 0};
    // Puts the caret just behind the inserted text. Bold on [4, 7) of "een dag" gives "een
    // **dag**" with the caret at 4 + 7 = 11.
    result.caret = std::min(start + replacement.size(), result.text.size());
    return result;
}

AnyValue exportPayload(std::string_view content, std::string_view format, std::string_view tenant,
                       std::string_view schoolID, bool includeHeaders)
{
    return AnyValue::map({{"response", std::string(content)},
                          {"exportNaar", std::string(format)},
                          {"locale", std::string(tenant)},
                          {"schoolId", std::string(schoolID)},
                          {"includeHeaders", includeHeaders}});
}

std::optional<std::string> exportStoragePath(const AnyValue::Map& record)
{
    const auto file = record.find("file");
    const auto folder = record.find("storagePath");
    if (file == record.end() || !file->second.stringValue() || folder == record.end() || !folder->second.stringValue())
        return std::nullopt;
    std::string path = *folder->second.stringValue();
    // The slash is added only when the folder lacks one, so "exports" and "exports/" lead to the
    // same path.
    if (!path.ends_with('/')) path += '/';
    return path + *file->second.stringValue();
}

QString exportFileName(const QString& title, const QString& downloadedFile)
{
    const QFileInfo file(downloadedFile);
    // The complete base name runs up to the last dot, so with no title "verslag.v2.docx" keeps
    // "verslag.v2" and gets ".docx" back below.
    QString base = title.isEmpty() ? file.completeBaseName() : title;
    // A slash in the name would be taken for a folder: "Q1/Q2" is offered as "Q1-Q2".
    base.replace(u'/', u'-');
    return file.suffix().isEmpty() ? base : base + u'.' + file.suffix();
}

namespace {
// The abbreviated date with the short time ("2 jan. 2027 14:05"), so a month's name finds its transcripts.
QString formattedDate(const std::optional<DesktopCore::Timestamp>& date)
{
    if (!date) return {};
    return QString::fromStdString(localDateText(date->millisecondsSince1970(), "yMMMdjmm", QLocale().bcp47Name().toStdString()));
}
} // namespace

std::string TranscriptRecord::displayTitle(std::string_view untitled) const
{
    const QString trimmed = QString::fromStdString(title).trimmed();
    // A title of white space alone counts as none and falls through to the date.
    if (!trimmed.isEmpty()) return trimmed.toStdString();
    if (date) return formattedDate(date).toStdString();
    return std::string(untitled);
}

bool TranscriptRecord::matches(std::string_view search, std::string_view untitled) const
{
    // Both the search and the searched texts are lower-cased, so case makes no difference.
    const QString wanted = QString::fromUtf8(search.data(), qsizetype(search.size())).trimmed().toLower();
    if (wanted.isEmpty()) return true;
    const auto has = [&](const QString& text) { return text.toLower().contains(wanted); };
    // The display title is searched rather than the stored one, so a transcript shown under the
    // untitled name is found by that name. The date is tested separately because a transcript with
    // a title doesn't show it there.
    return has(QString::fromStdString(displayTitle(untitled))) || (date && has(formattedDate(date))) ||
           has(QString::fromStdString(text)) || has(QString::fromStdString(minutes));
}

} // namespace Korvane
