// How a confirmed export runs off the main thread and its file is offered to save.

#include "Korvane/Messages/MessageExportRun.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/FileRules/FileNames.h"
#include "Korvane/FileRules/FileSaving.h"
#include "Korvane/Localisation/L10n.h"

#include <QApplication>
#include <QFileDialog>
#include <QWidget>

namespace Korvane {

namespace {

QString translated(std::string_view key)
{
    return QString::fromStdString(L10n::shared().text(key));
}

std::optional<QString> saveDialog(QWidget* parent, const QString& name, ExportFormat format)
{
    const QString extension = QString::fromLatin1(exportExtension(format).data(), qsizetype(exportExtension(format).size()));
    QFileDialog dialog(parent, translated("MESSAGE.EXPORT"), saveDialogFolder() + u'/' + name,
                       QStringLiteral("*.") + extension);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(extension);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

} // namespace

MessageExportRun::MessageExportRun(Services services, QWidget* dialogParent, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_dialogParent(dialogParent)
{
    if (!m_services.chooseDestination)
        m_services.chooseDestination = [this](const QString& name, ExportFormat format) {
            return saveDialog(m_dialogParent, name, format);
        };
}

void MessageExportRun::start(ExportFormat format, const QString& response, const QString& suggestedName, bool includeHeaders)
{
    if (m_services.notice) m_services.notice(L10n::shared().text("DOCUMENT_EXPORT.GENERATING"));
    // The export outlives the view that asked for it; its result arrives while this runner lives.
    QPointer<MessageExportRun> guard(this);
    inBackground([guard, environment = m_services.exporter, format, response, suggestedName, includeHeaders] {
        auto result = MessageExporter::run(response, format, includeHeaders, environment);
        onMainThread(guard, [result = std::move(result), format, suggestedName](MessageExportRun& self) {
            if (!result) {
                if (self.m_services.notice)
                    self.m_services.notice(L10n::shared().text("DOCUMENT_EXPORT.ERROR") + " " + result.error());
                Q_EMIT self.finished(std::nullopt);
                return;
            }
            if (self.m_services.notice) self.m_services.notice(std::nullopt);
            self.offer(*result, suggestedName, format);
        });
    });
}

void MessageExportRun::offer(const std::filesystem::path& local, const QString& suggestedName, ExportFormat format)
{
    // The proposed name is the answer's own; a name no file system takes falls back to the download's.
    const auto safe = sanitizedFileName(suggestedName.toStdString());
    const QString name = safe ? QString::fromStdString(*safe) : QString::fromStdString(local.filename().string());
    const auto destination = m_services.chooseDestination(name, format);
    if (!destination) {
        Q_EMIT finished(std::nullopt);
        return;
    }
    if (const auto saved = saveFileCopy(QString::fromStdString(local.string()), *destination); !saved) {
        QApplication::beep();
        if (m_services.notice) m_services.notice(L10n::shared().text("DOCUMENT_EXPORT.ERROR") + " " + saved.error().toStdString());
        Q_EMIT finished(std::nullopt);
        return;
    }
    Q_EMIT finished(*destination);
}

} // namespace Korvane
