// Saving a written history export where the person chooses, and opening the copy.

#include "Korvane/History/HistoryExporter.h"

#include "Korvane/Messages/ExportedFileSaving.h"

namespace Korvane::HistoryExporter {

void saveAndOpen(const std::filesystem::path& location, const QString& suggestedName, HistoryExportFormat format,
                 const ExportedFileServices& services)
{
    (void)saveExportedFile(location, suggestedName, format, services);
}

} // namespace Korvane::HistoryExporter
