// The export formats' names, an exported answer's file name and the wait for its file record.

#include "Korvane/Messages/MessageExport.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace Korvane {

// Names the export formats, derives a file name from an answer's text and waits for the record
// that tells where an exported file is stored. The format functions are plain lookups;
// historyExportFormat() inverts id(), and exportFileName() takes its ending from
// exportExtension(). waitForExportFile() is given its reading and waiting as functions, so it has
// no clock or storage of its own.
std::string_view id(HistoryExportFormat format)
{
    switch (format) {
    case HistoryExportFormat::word:
        return "word";
    case HistoryExportFormat::powerpoint:
        return "powerpoint";
    case HistoryExportFormat::pdf:
        return "pdf";
    }
    return "pdf";
}

std::string_view label(HistoryExportFormat format)
{
    switch (format) {
    case HistoryExportFormat::word:
        return "Word";
    case HistoryExportFormat::powerpoint:
        return "PowerPoint";
    case HistoryExportFormat::pdf:
        return "PDF";
    }
    return "PDF";
}

// Compares exactly, case included, so Word is not accepted where word is. A new format has to be
// added to this list as well as to the switches.
std::optional<HistoryExportFormat> historyExportFormat(std::string_view raw)
{
    for (const auto format : {HistoryExportFormat::word, HistoryExportFormat::powerpoint, HistoryExportFormat::pdf})
        if (id(format) == raw) return format;
    return std::nullopt;
}

std::string_view exportExtension(HistoryExportFormat format)
{
    switch (format) {
    case HistoryExportFormat::word:
        return "docx";
    case HistoryExportFormat::powerpoint:
        return "pptx";
    case HistoryExportFormat::pdf:
        return "pdf";
    }
    return "pdf";
}

// Works on the first line that is not empty: # Plan: *Q1* loses its marks, the colon becomes a
// dash and the result for Word is Plan- Q1.docx.
QString exportFileName(QStringView response, HistoryExportFormat format, QStringView fallback)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    static const QRegularExpression marks(QStringLiteral("[#*_`>\\[\\]()]"));
    static const QRegularExpression unsafe(QStringLiteral("[/\\\\:?\"<>|]"));
    const QStringList lines = response.toString().split(lineBreaks, Qt::SkipEmptyParts);
    QString name = lines.isEmpty() ? QString() : lines.first();
    name.remove(marks);
    name.replace(unsafe, QStringLiteral("-"));
    // Trimmed after the marks are gone, since removing a leading # leaves the space behind it.
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && (name[begin] == u' ' || name[begin] == u'\t'))
        ++begin;
    while (end > begin && (name[end - 1] == u' ' || name[end - 1] == u'\t'))
        --end;
    name = name.mid(begin, end - begin);
    if (name.isEmpty()) {
        name = fallback.toString();
    } else {
        // Cuts after 60 graphemes, not 60 UTF-16 units, so an emoji or an accented letter is not
        // split. The extension comes on top.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
        int count = 0;
        qsizetype cut = name.size();
        while (graphemes.toNextBoundary() >= 0) {
            if (++count == 60) {
                cut = graphemes.position();
                break;
            }
        }
        name.truncate(cut);
    }
    return name + u'.' + QString::fromLatin1(exportExtension(format).data(), qsizetype(exportExtension(format).size()));
}

// Reads up to ten times, with a wait after each miss, the tenth included, before giving up.
std::expected<std::string, ExportFailure> waitForExportFile(
    const std::function<std::optional<DesktopCore::AnyValue::Map>()>& read, const std::function<void()>& waitOneSecond)
{
    for (int attempt = 0;; ++attempt) {
        const std::optional<DesktopCore::AnyValue::Map> record = read();
        if (!record) {
            waitOneSecond();
            if (attempt == 9)
                return std::unexpected(ExportFailure::openFailed);
            continue;
        }
        const auto file = record->find("file");
        // A record without a string in file fails at once; only a missing record is waited for.
        if (file == record->end() || !file->second.stringValue())
            return std::unexpected(ExportFailure::openFailed);
        std::string folder = "flamelink/media/";
        if (const auto path = record->find("storagePath"); path != record->end() && path->second.stringValue())
            folder = *path->second.stringValue();
        // The folders a/b and a/b/ both give a/b/x.pdf for the file x.pdf.
        if (!folder.ends_with('/'))
            folder += '/';
        return folder + *file->second.stringValue();
    }
}

} // namespace Korvane
