// Reading the worksheet file the backend made and writing it where the user chose.

#include "Korvane/Lessons/WorksheetDownload.h"

#include "Korvane/Localisation/L10n.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSaveFile>
#include <QString>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

constexpr std::string_view generalError = "LESSONS.WORKSHEET.ERROR";

} // namespace

AnyValue::Map worksheetFilePayload(std::string_view tenant, std::string_view recordID, bool answers)
{
    return {{"tenant", AnyValue(std::string(tenant))},
            {"id", AnyValue(std::string(recordID))},
            {"variant", AnyValue(answers ? "antwoorden" : "werkblad")},
            {"env", AnyValue("production")}};
}

std::expected<WorksheetFile, std::string> worksheetFileFromReply(const AnyValue::Map& reply, std::string_view lessonName)
{
    const auto data = reply.find("data");
    const auto& body = data != reply.end() && data->second.mapValue() ? *data->second.mapValue() : reply;
    const auto pdf = body.find("pdfBase64");
    const auto* encoded = pdf == body.end() ? nullptr : pdf->second.stringValue();
    if (!encoded) return std::unexpected(std::string(generalError));
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(*encoded), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::unexpected(std::string(generalError));
    const auto name = body.find("fileName");
    const auto* proposed = name == body.end() ? nullptr : name->second.stringValue();
    WorksheetFile file{std::move(*decoded), dialogFileName(proposed ? *proposed : std::string(lessonName) + ".pdf")};
    const auto type = body.find("mimeType");
    if (const auto* mime = type == body.end() ? nullptr : type->second.stringValue()) {
        const auto known = QMimeDatabase().mimeTypeForName(QString::fromStdString(*mime));
        if (known.isValid() && known.inherits(QStringLiteral("application/octet-stream"))) file.mimeType = known.name().toStdString();
    }
    return file;
}

std::string dialogFileName(std::string_view proposed)
{
    auto name = QString::fromUtf8(proposed.data(), static_cast<qsizetype>(proposed.size()));
    // A folder in the name would point the save dialog somewhere the user did not choose.
    name = name.mid(std::max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
    // A line break or NUL in a file name is no name a person can read or type back.
    name.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
    return name.toStdString();
}

std::expected<void, std::string> writeWorksheetFile(const QByteArray& bytes, const std::string& path)
{
    const QFileInfo target(QString::fromStdString(path));
    if (path.empty() || !target.dir().exists()) return std::unexpected(std::string("no such folder"));
    // QFileInfo follows links; a link is refused whatever it points at.
    if (target.isSymLink() || (target.exists() && !target.isFile())) return std::unexpected(std::string("not a regular file"));
    QSaveFile file(target.absoluteFilePath());
    if (!file.open(QIODevice::WriteOnly)) return std::unexpected(file.errorString().toStdString());
    if (file.write(bytes) != bytes.size() || !file.commit()) return std::unexpected(file.errorString().toStdString());
    return {};
}

std::string worksheetErrorMessage(std::string_view description, const L10n& l10n)
{
    // The whole description: "$" alone would also let a key with a trailing line break through.
    static const QRegularExpression key(QRegularExpression::anchoredPattern(QStringLiteral("LESSONS\\.WORKSHEET\\.[A-Z_]+")));
    const auto text = QString::fromUtf8(description.data(), static_cast<qsizetype>(description.size()));
    return l10n.text(key.match(text).hasMatch() ? std::string(description) : std::string(generalError));
}

} // namespace Korvane
