// What the history's export sheet asks and in which order it answers.

#include "Korvane/History/HistoryExportSheet.h"

#include "Korvane/Localisation/L10n.h"

namespace Korvane {

HistoryExportSheet::HistoryExportSheet(const HistoryExportRequest& request, std::function<void(bool)> onExport, QWidget* parent)
    : MessageExportSheet(request.format, std::move(onExport),
                         QString::fromStdString(L10n::shared().text("HISTORY.CARD.DIALOGS.EXPORT_CONFIRMATION.MESSAGE",
                                                                    {{"format", std::string(label(request.format))}})),
                         parent),
      request_(request)
{
    setObjectName(QStringLiteral("historyExportSheet"));
    setFixedWidth(sheetWidth);
}

void HistoryExportSheet::confirm()
{
    hand();
    accept();
}

} // namespace Korvane
