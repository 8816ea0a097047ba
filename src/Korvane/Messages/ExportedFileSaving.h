// Offering a made export to save where the person chooses, and opening the saved copy.

#pragma once

#include "Korvane/Messages/MessageExport.h"

#include <QString>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

namespace Korvane {

struct ExportedFileServices {
    // Where to save the export, proposed under `name`; none when the person cancels. The save
    // dialog (limited to the format's type) by default.
    std::function<std::optional<QString>(const QString& name, ExportFormat format)> chooseDestination;
    // Opens the saved copy; the desktop's default application by default.
    std::function<void(const QString& path)> openFile;
    // The save dialog's parent.
    QWidget* dialogParent = nullptr;
};

// Saves a copy of the export at the chosen place under a safe name with the format's extension:
// the copy is opened with its default application afterwards, so a typed "x.desktop" must not
// become a launcher ("x.docx"). An existing regular file there is replaced, a folder never. The
// saved path, or why not.
std::expected<QString, QString> saveExportCopy(const std::filesystem::path& local, ExportFormat format,
                                               const QString& destination);

// Offers `local` in a save dialog under `proposedName`; once confirmed, saves a copy there and
// opens it; a failed copy beeps. The saved copy's path, or none (cancelled or not saved).
std::optional<QString> saveExportedFile(const std::filesystem::path& local, const QString& proposedName, ExportFormat format,
                                        const ExportedFileServices& services);

} // namespace Korvane
