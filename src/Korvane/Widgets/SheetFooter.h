// The row of buttons along a sheet's bottom edge.

#pragma once

#include <QBoxLayout>
#include <QDialog>
#include <QFrame>
#include <QPushButton>
#include <QString>

namespace Korvane {

// The row along a sheet's bottom edge, under a line across the whole sheet, added to `outer` (a
// layout without margins) for the caller to fill.
inline QHBoxLayout* addSheetFooter(QVBoxLayout* outer, QWidget* sheet, int margin = 14)
{
    auto* divider = new QFrame(sheet);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    outer->addWidget(divider);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(margin, margin, margin, margin);
    outer->addLayout(footer);
    return footer;
}

struct SheetButtons {
    QPushButton* cancel;
    QPushButton* confirm;
};

// Cancel, which rejects `sheet`, and the default button after it, at the end of `row`. What the
// default button does is the caller's: a sheet often closes only once its work has succeeded.
inline SheetButtons addSheetButtons(QBoxLayout* row, QDialog* sheet, const QString& cancelText, const QString& confirmText,
                                    const QString& confirmName)
{
    auto* cancel = new QPushButton(cancelText, sheet);
    auto* confirm = new QPushButton(confirmText, sheet);
    confirm->setObjectName(confirmName);
    confirm->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(confirm);
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    return {cancel, confirm};
}

} // namespace Korvane
