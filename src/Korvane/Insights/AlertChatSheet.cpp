// How the alert chat sheet lays out its header, fetches the messages and shows them, a failure or none.

#include "Korvane/Insights/AlertChatSheet.h"

#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/LoadingBar.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace Korvane {

// Builds the whole sheet empty and starts the fetch as the last step, so the rows layout, overlay
// and signals exist whenever the reply arrives. The alert serves only the subtitle and the
// request; the sheet keeps no copy of it.
AlertChatSheet::AlertChatSheet(AiAlertsModel& model, NativeInsightRecord alert, L10n& l10n, QWidget* parent)
    : QDialog(parent), l10n_(l10n)
{
    setObjectName("alertChatSheet");
    setWindowTitle(qt(l10n_.text("ADMIN.AI_ALERTS.OPEN_CHAT")));
    setMinimumSize(760, 560);
    resize(900, 680);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(14, 14, 14, 14);
    headerLayout->setSpacing(2);
    auto* title = new QLabel(qt(l10n_.text("ADMIN.AI_ALERTS.OPEN_CHAT")), header);
    auto font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    headerLayout->addWidget(title);
    // Only the parts that have text are joined, so an alert with a theme but no user shows the
    // theme alone, without a dangling dot.
    QStringList subtitle;
    for (const auto* key : {"themeName", "userEmail"})
        if (const auto part = insightText(alert.data, key); !part.empty()) subtitle << qt(part);
    auto* subtitleLabel = captionLabel(subtitle.join(QStringLiteral(" \u00B7 ")), header);
    subtitleLabel->setFont(captionFont(subtitleLabel->font()));
    headerLayout->addWidget(subtitleLabel);
    layout->addWidget(header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll_);
    rows_ = new QVBoxLayout(content);
    rows_->setContentsMargins(16, 16, 16, 16);
    rows_->setSpacing(16);
    // This stretch stays the last item of the layout: it keeps a short chat at the top, and
    // appendRows inserts in front of it.
    rows_->addStretch(1);
    scroll_->setWidget(content);
    layout->addWidget(scroll_, 1);
    // The label and the bar are children of the viewport, outside any layout, so they stay put
    // while the content scrolls. Created after setWidget, they also stack above the content.
    state_ = new QLabel(scroll_->viewport());
    state_->setObjectName("chatState");
    state_->setAlignment(Qt::AlignCenter);
    state_->hide();
    busy_ = loadingBar(scroll_->viewport(), QStringLiteral("chatLoading"));
    // No layout sizes the bar, and placeOverlay needs its final width and height to centre it.
    busy_->adjustSize();
    auto* lineBelow = new QFrame(this);
    lineBelow->setFrameShape(QFrame::HLine);
    layout->addWidget(lineBelow);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->addStretch(1);
    auto* close = new QPushButton(qt(l10n_.text("COMMON.CLOSE")), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(close);
    layout->addLayout(footer);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &AlertChatSheet::buildRowsInView);
    scroll_->viewport()->installEventFilter(this);
    placeOverlay();

    // The reply can outlive the sheet, hence the guarded pointer: nothing of the sheet is touched
    // once it is gone.
    model.alertChatMessages(alert.data, [guard = QPointer(this)](std::expected<AlertChat, CloudBackend::BackendError> chat) {
        if (!guard) return;
        guard->loading_ = false;
        guard->busy_->hide();
        if (chat) guard->messages_ = std::move(chat->messages);
        else guard->failed_ = true;
        guard->showMessages();
        guard->placeOverlay();
    }, fetch_);
}

// Covers a sheet destroyed without being closed, for example together with its parent; done() does
// not run then.
AlertChatSheet::~AlertChatSheet() { fetch_.cancel(); }

void AlertChatSheet::done(int result)
{
    // Cancelled before the base class hides the dialog and reports the result, since a receiver of
    // that signal may already dispose of the sheet.
    fetch_.cancel();
    QDialog::done(result);
}

bool AlertChatSheet::eventFilter(QObject* watched, QEvent* event)
{
    // A taller or newly laid out view has room for more rows.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        placeOverlay();
        buildRowsInView();
    }
    // The event is only observed here, so the viewport still gets its resize.
    return QDialog::eventFilter(watched, event);
}

void AlertChatSheet::placeOverlay()
{
    const auto* viewport = scroll_->viewport();
    state_->setGeometry(viewport->rect());
    busy_->move((viewport->width() - busy_->width()) / 2, (viewport->height() - busy_->height()) / 2);
}

void AlertChatSheet::buildRowsInView()
{
    const int width = scroll_->viewport()->width();
    // The target is the bottom of the visible part plus one more screen: scrolled to 300 in a 500
    // high viewport, rows are built down to 1300.
    const int wanted = scroll_->verticalScrollBar()->value() + 2 * scroll_->viewport()->height();
    // Wrapped text changes height with width, so the layout is measured at the viewport's width.
    // It is measured again after every message, and built_ only moves forward, so no message is
    // built twice.
    const auto filled = [&] { return rows_->hasHeightForWidth() ? rows_->heightForWidth(width) : rows_->sizeHint().height(); };
    while (built_ < messages_.size() && filled() < wanted) appendRows(messages_[built_++]);
}

void AlertChatSheet::appendRows(const InspectedMessage& message)
{
    if (!message.prompt.empty()) {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* bubble = new QLabel(qt(message.prompt));
        bubble->setObjectName("chatPrompt");
        bubble->setWordWrap(true);
        bubble->setTextInteractionFlags(Qt::TextSelectableByMouse);
        bubble->setStyleSheet(QStringLiteral("QLabel { background: palette(alternate-base); border-radius: 10px; padding: 10px; }"));
        bubble->setMaximumWidth(560);
        row->addWidget(bubble);
        // Index count() - 1 is the place just before the closing stretch: 0 in an empty list, then
        // 1 for the response that follows this prompt. A message with neither text adds no row but
        // still counts as built.
        rows_->insertLayout(rows_->count() - 1, row);
    }
    if (!message.response.empty()) {
        auto* response = new MarkdownView;
        response->setSource(qt(message.response));
        rows_->insertWidget(rows_->count() - 1, response);
    }
}

void AlertChatSheet::showMessages()
{
    // After a failure there are no messages, so this builds nothing; the failure is tested before
    // the empty case because both leave the list empty.
    buildRowsInView();
    if (failed_) {
        state_->setText(qt(chatText("CHAT.GENERIC_ERROR")));
        Appearance::showInTone(state_, Appearance::Tone::error);
    } else if (messages_.empty()) {
        state_->setText(qt(l10n_.text("GROUP_CHAT.EMPTY")));
        state_->setForegroundRole(QPalette::PlaceholderText);
    }
    state_->setVisible(failed_ || messages_.empty());
}

} // namespace Korvane
