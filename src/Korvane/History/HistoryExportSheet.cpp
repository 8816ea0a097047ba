// What the history's export sheet asks and in which order it answers.

#include "Korvane/History/HistoryExportSheet.h"

#include "Korvane/Localisation/L10n.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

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
    // The message stands in its own headerless grouped section, above the options.
    auto* column = qobject_cast<QBoxLayout*>(layout());
    auto* message = findChild<QLabel*>(QStringLiteral("exportMessage"));
    if (column && message) {
        const int at = column->indexOf(message);
        auto* section = new QGroupBox(this);
        auto* sectionLayout = new QVBoxLayout(section);
        column->removeWidget(message);
        sectionLayout->addWidget(message);
        column->insertWidget(at, section);
    }
}

void HistoryExportSheet::confirm()
{
    hand();
    accept();
}

} // namespace Korvane
