// The organisation's seat line: seats taken of the maximum, its source, and a warning once none is left.

#pragma once

#include "Korvane/Admin/Records/AdminRecords.h"

#include <QWidget>

class QLabel;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// The organisation's seat line: taken of the maximum, where the maximum comes from, and a warning
// symbol with the primary colour once no seat is left.
class NativeSeatUsageRow : public QWidget {
    Q_OBJECT

public:
    NativeSeatUsageRow(const L10n& l10n, QWidget* parent = nullptr);

    void setUsage(const NativeSeatUsage& usage);
    QLabel* titleLabel() const { return title_; }
    QLabel* symbolLabel() const { return symbol_; }
    bool full() const { return full_; }

private:
    const L10n& l10n_;
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    bool full_ = false;
};

} // namespace Korvane::Admin
