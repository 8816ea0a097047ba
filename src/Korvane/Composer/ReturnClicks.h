// Return in a sheet's multi-line field presses the sheet's main button.

#pragma once

#include <QObject>

class QPushButton;

namespace Korvane {

// Installed on a multi-line field: Return (or Enter) clicks `button` when it is enabled, as in the
// rest of the sheet; Shift or Alt with it types the line break.
class ReturnClicks : public QObject {
public:
    ReturnClicks(QPushButton* button, QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* button_;
};

} // namespace Korvane
