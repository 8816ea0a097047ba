// The labels and the failure text the invoice processing screen and its two sheets share (private to the folder).

#pragma once

#include "Korvane/Admin/Invoices/InvoiceRecords.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"

#include <QLabel>
#include <QString>

#include <string>

namespace Korvane::Admin {

namespace {

inline QLabel* headline(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    auto font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setBold(true);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

inline QLabel* failureLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    Appearance::showInTone(label, Appearance::Tone::error);
    label->hide();
    return label;
}

} // namespace

// The text a failed invoice call shows: the backend's "INVOICE." key looked up, anything else the general text.
inline std::string invoiceErrorText(const AdminError& error, const L10n& l10n) { return l10n.text(invoiceErrorKey(error.description)); }

} // namespace Korvane::Admin
