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
    std::function<std::optional<QString>(const QString& name, HistoryExportFormat format)> chooseDestination;
    // Opens the saved copy; the desktop's default application by default.
    std::function<void(const QString& path)> openFile;
    // The save dialog's parent.
    QWidget* dialogParent = nullptr;
};

// Copies the export to exactly the chosen place. An existing regular file there is replaced; a
// folder or link never is, as replacing it would lose what it holds. The saved path, or why not.
std::expected<QString, QString> saveExportCopy(const std::filesystem::path& local, const QString& destination);

// The chosen place as the save dialog allows it: when the system knows the format's type, only
// that type may be saved, so a name without the format's extension gets it appended.
QString allowedExportLocation(const QString& chosen, HistoryExportFormat format);

// Offers `local` in a save dialog under `proposedName`; once confirmed, saves a copy there and
// opens it; a failed copy beeps. The saved copy's path, or none (cancelled or not saved).
std::optional<QString> saveExportedFile(const std::filesystem::path& local, const QString& proposedName,
                                        HistoryExportFormat format, const ExportedFileServices& services);

} // namespace Korvane
