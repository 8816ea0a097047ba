// The rules over the Word files behind document templates: names, storage paths, imports and downloads.

#include "Korvane/Admin/DocumentTemplates/TemplateFiles.h"
#include "Korvane/Localisation/Utf8Text.h"

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <regex>

namespace Korvane::Admin {

namespace {

// Checks and rewrites the names and ids that make up a stored Word file's path. Building a path
// and allowing a download share one id rule, so a tenant with a slash or a dot can neither add a
// folder level nor match a prefix. Lengths are counted in characters rather than bytes.
bool isPlainID(std::string_view text)
{
    static const std::regex pattern("^[A-Za-z0-9_-]{1,128}$");
    return std::regex_match(text.begin(), text.end(), pattern);
}
// User-perceived characters: a name of accented letters written as letter plus mark, or of emoji
// sequences, is as long as a person reads it.
qsizetype perceivedCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) ++count;
    return count;
}

} // namespace

std::string safeFileNameCharacters(std::string_view name)
{
    QString safe;
    // Walks code points, so a surrogate pair is copied whole and never split.
    for (const char32_t scalar : qt(name).toUcs4()) {
        constexpr std::u32string_view unsafe = U"<>:\"/\\|?*";
        if (scalar < 0x20 || unsafe.find(scalar) != std::u32string_view::npos) safe += QLatin1Char('_');
        else safe += QString::fromUcs4(&scalar, 1);
    }
    return safe.toStdString();
}

TemplateFileLocation templateFileLocation(std::string_view tenant, std::string_view id, std::string_view fileName)
{
    if (!isPlainID(tenant) || !isPlainID(id)) return {};
    // Normalising comes before the cut because compatibility forms can turn into separators: a
    // full-width slash becomes "/" and is then cut at like any other. "C:\docs\Brief.docx" gives
    // "Brief.docx", while a name ending in a slash gives nothing and is refused below.
    auto name = qt(fileName).normalized(QString::NormalizationForm_KC).trimmed();
    const auto cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0) name = name.mid(cut + 1);
    const auto safe = qt(safeFileNameCharacters(name.toStdString()));
    if (safe.isEmpty() || perceivedCount(safe) > 240 || safe == QLatin1String(".") || safe == QLatin1String("..")) return {};
    TemplateFileLocation location;
    location.fileName = safe.toStdString();
    location.folder = "tenantDocs/" + std::string(tenant) + "/adminDocs/files/" + std::string(id) + "/";
    location.storagePath = location.folder + location.fileName;
    return location;
}

bool templateImportAllowed(bool canEdit, std::size_t bytes, std::string_view fileName, std::size_t templates)
{
    // The count is the one before the import: 99 templates still allow one more, 100 do not.
    return canEdit && bytes > 0 && bytes <= maximumTemplateFileBytes && qt(fileName).toLower().endsWith(QLatin1String(".docx"))
           && templates < 100;
}

std::string importedTemplateName(std::string_view safeFileName)
{
    auto name = qt(safeFileName);
    if (name.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive)) name.chop(5);
    const auto scalars = name.toUcs4();
    // Cuts by code point, so no surrogate pair is halved at the limit. A file named just ".docx"
    // has nothing left and becomes "Word".
    if (scalars.size() > 120) name = QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()), 120);
    return name.isEmpty() ? std::string("Word") : name.toStdString();
}

bool templateDownloadAllowed(std::string_view tenant, std::string_view storagePath)
{
    if (storagePath.find("..") != std::string_view::npos || !isPlainID(tenant)) return false;
    // The closing slash belongs to the test: tenant "ab" must not match the folder of "abc".
    const auto own = "tenantDocs/" + std::string(tenant) + "/adminDocs/files/";
    return storagePath.starts_with(own) || storagePath.starts_with("flamelink/media/");
}

} // namespace Korvane::Admin
