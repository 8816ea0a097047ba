// How the report sheet chooses a reason, sends the report and shows a failure.

#include "Korvane/Messages/MessageReportSheet.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {
// Shows a form with a reason and an explanation, sends it through the given sender and waits for
// the reply. The widgets follow three values, the chosen reason, whether a report is being sent
// and whether the last one failed, and refresh must run after any of them changes. A confirmed
// reply calls the sent callback and closes the sheet; any other outcome unlocks the form so the
// person can try again. While sending, both the buttons and reject refuse to act.
QString translated(const char* key)
{
    return QString::fromStdString(L10n::shared().text(key));
}
} // namespace

MessageReportSheet::MessageReportSheet(std::string messageID, std::string chatID, std::string locale, ReportSender sender,
                                       std::function<void()> onSent, QWidget* parent)
    : QDialog(parent), m_messageID(std::move(messageID)), m_chatID(std::move(chatID)), m_locale(std::move(locale)),
      m_sender(std::move(sender)), m_onSent(std::move(onSent)), m_details(new QPlainTextEdit(this)),
      m_failure(new QLabel(this)), m_progress(new QProgressBar(this)), m_cancel(new QPushButton(this)), m_send(new QPushButton(this))
{
    setFixedWidth(460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* title = new QLabel(translated("CHAT.REPORT_TITLE"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title);
    // The form: the intro with the reason picker, then the explanation; all of it locked while sending.
    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("reportForm"));
    auto* formLayout = new QVBoxLayout(m_form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    auto* reasonSection = new QGroupBox(m_form);
    reasonSection->setObjectName(QStringLiteral("reasonSection"));
    auto* reasonLayout = new QVBoxLayout(reasonSection);
    auto* intro = new QLabel(translated("CHAT.REPORT_INTRO"), reasonSection);
    intro->setWordWrap(true);
    reasonLayout->addWidget(intro);
    // The picker's label is not drawn; it names the group for assistive technology.
    auto* picker = new QWidget(reasonSection);
    picker->setObjectName(QStringLiteral("reasonPicker"));
    picker->setAccessibleName(translated("CHAT.REPORT_TITLE"));
    auto* pickerLayout = new QVBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(picker);
    group->setExclusive(true);
    for (ChatReportReason reason : allChatReportReasons) {
        auto* button = new QRadioButton(QString::fromStdString(L10n::shared().text(labelKey(reason))), picker);
        // clicked comes from the person only; the setChecked calls in chooseReason do not emit it,
        // so choosing a reason cannot call itself again.
        connect(button, &QRadioButton::clicked, this, [this, reason] { chooseReason(reason); });
        group->addButton(button);
        pickerLayout->addWidget(button);
        // Appended in the order of allChatReportReasons; chooseReason relies on equal positions in
        // both lists.
        m_reasons.append(button);
    }
    reasonLayout->addWidget(picker);
    formLayout->addWidget(reasonSection);
    auto* detailsBox = new QGroupBox(translated("CHAT.REPORT_DETAILS"), m_form);
    detailsBox->setObjectName(QStringLiteral("detailsSection"));
    auto* detailsLayout = new QVBoxLayout(detailsBox);
    // Created as a child of the sheet, the editor moves into the form here, so disabling the form
    // locks it too.
    m_details->setParent(detailsBox);
    m_details->setMinimumHeight(80);
    m_details->setAccessibleName(translated("CHAT.REPORT_DETAILS"));
    connect(m_details, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_details->toPlainText();
        const QString limited = MessageReport::limitedDetails(text);
        // Setting the text emits textChanged again. The second pass finds the text within its
        // limit and stops, so the comparison is what ends the recursion.
        if (limited != text)
            m_details->setPlainText(limited);
    });
    detailsLayout->addWidget(m_details);
    formLayout->addWidget(detailsBox);
    layout->addWidget(m_form);

    auto* footer = new QHBoxLayout;
    m_failure->setText(translated("CHAT.REPORT_FAILED"));
    m_failure->setWordWrap(true);
    Appearance::showInTone(m_failure, Appearance::Tone::error);
    footer->addWidget(m_failure, 1);
    // Keeps the buttons at the right edge while the failure label is hidden.
    footer->addStretch(1);
    // A small busy bar while the report is sent.
    m_progress->setObjectName(QStringLiteral("reportProgress"));
    // An equal minimum and maximum make Qt show a busy indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(28, 8);
    footer->addWidget(m_progress, 0, Qt::AlignVCenter);
    m_cancel->setText(translated("CHAT.REPORT_CANCEL"));
    connect(m_cancel, &QPushButton::clicked, this, &MessageReportSheet::reject);
    footer->addWidget(m_cancel);
    m_send->setText(translated("CHAT.REPORT_SEND"));
    m_send->setDefault(true);
    connect(m_send, &QPushButton::clicked, this, &MessageReportSheet::send);
    footer->addWidget(m_send);
    layout->addLayout(footer);
    // Brings the widgets to their first state: no failure, no busy bar, and Send disabled until a
    // reason is chosen.
    refresh();
}

// Also serves callers that choose a reason without a click, which is why the radio buttons are set
// here as well.
void MessageReportSheet::chooseReason(ChatReportReason reason)
{
    m_reason = reason;
    for (qsizetype i = 0; i < m_reasons.size(); ++i)
        m_reasons[i]->setChecked(allChatReportReasons[size_t(i)] == reason);
    refresh();
}

void MessageReportSheet::setDetails(const QString& text)
{
    m_details->setPlainText(text);
}

QString MessageReportSheet::details() const
{
    return m_details->toPlainText();
}

void MessageReportSheet::send()
{
    // Checked here as well as on the button, because send is public. Without a reason, during
    // another report or without a sender nothing happens.
    if (!m_reason || m_sending || !m_sender)
        return;
    // Set before the sender is called, so a sender that replies at once finds the state it has to
    // reset. An earlier failure disappears with the new try.
    m_sending = true;
    m_failed = false;
    refresh();
    // The reply may come after the sheet is destroyed; the pointer is then null and the reply is
    // ignored.
    QPointer<MessageReportSheet> self(this);
    m_sender(MessageReport::payload(m_messageID, m_chatID, m_locale, *m_reason, details()),
             [self](std::optional<DesktopCore::AnyValue> reply) {
                 if (!self)
                     return;
                 // Cleared on every reply, otherwise the sheet would stay locked after a failure.
                 self->m_sending = false;
                 // No reply and a reply that does not confirm are treated alike: both show the
                 // failure and keep the reason and explanation.
                 if (reply && MessageReport::isConfirmed(*reply)) {
                     if (self->m_onSent)
                         self->m_onSent();
                     self->accept();
                     return;
                 }
                 self->m_failed = true;
                 self->refresh();
             });
}

// Escape and the window's close button reach a QDialog through reject too, so disabling Cancel
// alone would not be enough.
void MessageReportSheet::reject()
{
    // A report on its way cannot be dismissed.
    if (!m_sending)
        QDialog::reject();
}

void MessageReportSheet::refresh()
{
    m_form->setEnabled(!m_sending);
    m_failure->setVisible(m_failed);
    m_progress->setVisible(m_sending);
    m_cancel->setEnabled(!m_sending);
    m_send->setEnabled(m_reason.has_value() && !m_sending);
}

} // namespace Korvane
