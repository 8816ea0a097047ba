// The sheet that confirms an answer's export.

#pragma once

#include "Korvane/Messages/MessageExport.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;

namespace Korvane {

// Confirms an answer's export: names the program, asks whether the document gets headers, and
// hands the choice on; it exports nothing itself.
class MessageExportSheet : public QDialog {
    Q_OBJECT
public:
    MessageExportSheet(HistoryExportFormat format, std::function<void(bool includeHeaders)> onExport,
                       QWidget* parent = nullptr);

    // "Word", "PowerPoint", "PDF", as they are.

    QCheckBox* headersToggle() const { return m_headers; }
    QLabel* explanation() const { return m_explanation; }
    virtual void confirm();

protected:
    // The same sheet with another question under its title.
    MessageExportSheet(HistoryExportFormat format, std::function<void(bool includeHeaders)> onExport, const QString& message,
                       QWidget* parent);
    void hand() const;

private:
    std::function<void(bool)> m_onExport;
    QCheckBox* m_headers;
    QLabel* m_explanation;
};

} // namespace Korvane
