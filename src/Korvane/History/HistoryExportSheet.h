// The sheet that confirms the export of one chat of the history.

#pragma once

#include "Korvane/History/HistoryExporter.h"
#include "Korvane/Messages/MessageExportSheet.h"

#include <functional>

namespace Korvane {

// Confirms one chat's export in the request's format and hands the headers choice to `onExport`;
// it exports nothing itself. Headers start on for every sheet made.
class HistoryExportSheet : public MessageExportSheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 460;

    HistoryExportSheet(const HistoryExportRequest& request, std::function<void(bool includeHeaders)> onExport,
                       QWidget* parent = nullptr);

    const HistoryExportRequest& request() const { return request_; }
    // Hands the choice on, then closes.
    void confirm() override;

private:
    HistoryExportRequest request_;
};

} // namespace Korvane
