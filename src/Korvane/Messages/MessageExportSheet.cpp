// How the export sheet names the program and hands the choice on.

#include "Korvane/Messages/MessageExportSheet.h"

#include "Korvane/Localisation/L10n.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {
// Builds the modal question asked before an answer is exported and passes on a single Boolean,
// whether headers are wanted. Two constructors share one layout: the public one words its question
// with the program's name and delegates to the protected one, which takes any question. The check
// box is the only state read at the end. Confirming closes the dialog and then calls the stored
// callback with the box's value; cancelling goes through reject and never reaches the callback.
QString translated(const char* key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(L10n::shared().text(key, parameters));
}
} // namespace

MessageExportSheet::MessageExportSheet(HistoryExportFormat format, std::function<void(bool)> onExport, QWidget* parent)
    : MessageExportSheet(format, std::move(onExport),
                         translated("MESSAGE.EXPORT_CONFIRM_MESSAGE", {{"program", std::string(label(format))}}), parent)
{
}

MessageExportSheet::MessageExportSheet(HistoryExportFormat format, std::function<void(bool)> onExport, const QString& question,
                                       QWidget* parent)
    : QDialog(parent), m_onExport(std::move(onExport)), m_headers(new QCheckBox(this)), m_explanation(new QLabel(this))
{
    setFixedWidth(440);
    const std::string program = std::string(label(format));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* title = new QLabel(translated("MESSAGE.EXPORT_CONFIRM_TITLE_FORMAT", {{"format", program}}), this);
    title->setObjectName(QStringLiteral("exportTitle"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title);
    auto* message = new QLabel(question, this);
    message->setObjectName(QStringLiteral("exportMessage"));
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* options = new QGroupBox(translated("DOCUMENT_EXPORT.OPTIONS"), this);
    auto* optionsLayout = new QVBoxLayout(options);
    m_headers->setText(translated("DOCUMENT_EXPORT.INCLUDE_HEADERS"));
    // Set before the toggled signal is connected below, so this change reaches no listener and the
    // matching explanation has to be filled in by hand.
    m_headers->setChecked(true);
    m_explanation->setWordWrap(true);
    m_explanation->setObjectName(QStringLiteral("headersExplanation"));
    // The explanation in the callout size and the secondary colour.
    QFont callout = m_explanation->font();
    // Relative to the label's own font, so a 10 point font gives 9.2 points.
    callout.setPointSizeF(callout.pointSizeF() * 0.92);
    m_explanation->setFont(callout);
    m_explanation->setForegroundRole(QPalette::PlaceholderText);
    auto explain = [this](bool on) {
        m_explanation->setText(translated(on ? "DOCUMENT_EXPORT.WITH_HEADERS" : "DOCUMENT_EXPORT.WITHOUT_HEADERS"));
    };
    explain(true);
    connect(m_headers, &QCheckBox::toggled, this, explain);
    optionsLayout->addWidget(m_headers);
    optionsLayout->addWidget(m_explanation);
    layout->addWidget(options);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(translated("COMMON.CANCEL"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* exportButton = new QPushButton(translated("MESSAGE.EXPORT"), this);
    exportButton->setDefault(true);
    // confirm is virtual, so a click runs the override of a derived sheet when there is one.
    connect(exportButton, &QPushButton::clicked, this, &MessageExportSheet::confirm);
    buttons->addWidget(cancel);
    buttons->addWidget(exportButton);
    layout->addLayout(buttons);
}

void MessageExportSheet::confirm()
{
    // Closed first: what follows belongs to the message view.
    accept();
    hand();
}

// Separate from confirm so that a derived sheet can override the closing and still pass on the
// choice. An empty callback is allowed and makes this do nothing.
void MessageExportSheet::hand() const
{
    if (m_onExport)
        m_onExport(m_headers->isChecked());
}

} // namespace Korvane
