// How the "Add files" button of the forms with their own file service picks and waits.

#include "Korvane/Files/AdminFileImportButton.h"

#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QFileDialog>

#include <algorithm>
#include <filesystem>

namespace Korvane {

// Turns a click into a file pick and hands the result to the file service. Each change signal from
// the service and each change of the caller's flag lead to the same refresh, which recomputes
// whether the button is enabled. The service is held through a QPointer, which becomes null once
// the service is destroyed, and the button then counts as unable to import.
AdminFileImportButton::AdminFileImportButton(NativeFileService& service, L10n& l10n, QWidget* parent)
    : QPushButton(parent), service_(&service), l10n_(l10n)
{
    setIcon(symbolIcon("paperclip"));
    setText(QString::fromStdString(l10n_.text("CHAT.ADD_FILES")));
    connect(&service, &NativeFileService::changed, this, &AdminFileImportButton::update);
    connect(this, &QPushButton::clicked, this, [this] {
        const auto files = QFileDialog::getOpenFileNames(this, text());
        finishImport(files);
    });
    update();
}

void AdminFileImportButton::setDisabledByCaller(bool disabled)
{
    disabled_ = disabled;
    update();
}

bool AdminFileImportButton::canImport(bool disabled, bool importing, bool preparingPhotos,
                                      const std::vector<std::shared_ptr<NativeUpload>>& uploads)
{
    if (disabled || importing || preparingPhotos) return false;
    // An empty list passes; a null upload counts as not attached and blocks the pick.
    return std::ranges::all_of(uploads, [](const auto& upload) { return upload && upload->attachment().has_value(); });
}

void AdminFileImportButton::finishImport(const QStringList& files)
{
    if (files.isEmpty()) return;
    std::vector<std::filesystem::path> paths;
    for (const auto& file : files) paths.emplace_back(file.toStdString());
    // Queued, so the picker returns before the copies start.
    QMetaObject::invokeMethod(this, [service = service_, paths = std::move(paths)] {
        // The captured pointer is tested here, because the service may be gone by the time the
        // queued call runs.
        if (service) service->importFiles(paths);
    }, Qt::QueuedConnection);
}

void AdminFileImportButton::update()
{
    setEnabled(service_ &&
               canImport(disabled_, service_->importing(), service_->preparingPhotos(), service_->uploads()));
}

} // namespace Korvane
