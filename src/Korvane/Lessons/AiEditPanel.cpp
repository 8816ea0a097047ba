// How the edit-with-AI column shows the conversation, its progress, the last error and the request field.

#include "Korvane/Lessons/AiEditPanel.h"

#include "Korvane/Lessons/LessonForms.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "DesktopCore/TextMeasures.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVariantAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Korvane {

using namespace LessonForms;

// The fields are built first and the signals connected last, so filling the column cannot reach
// limitRequest early. The conversation alone has a stretch factor and takes the height that the
// header and request area leave.
AiEditPanel::AiEditPanel(L10n& l10n, QWidget* parent) : QWidget(parent), l10n_(l10n)
{
    setObjectName("aiEditPanel");
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 12, 12, 12);
    headerRow->setSpacing(6);
    title_ = new QLabel(header);
    title_->setObjectName("aiEditTitle");
    title_->setFont(headlineFont(title_->font()));
    auto* wand = symbolBeside(title_, "wand.and.stars", header);
    wand->setObjectName("aiEditTitleSymbol");
    headerRow->addWidget(wand);
    headerRow->addWidget(title_, 1);
    column->addWidget(header);
    column->addWidget(line(QFrame::HLine, this));

    conversation_ = new QScrollArea(this);
    conversation_->setObjectName("aiEditConversation");
    // The list takes the viewport's width, so long messages wrap instead of running out sideways,
    // where no scroll bar would reach them.
    conversation_->setWidgetResizable(true);
    conversation_->setFrameShape(QFrame::NoFrame);
    conversation_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    conversation_->setWidget(conversationList());
    column->addWidget(conversation_, 1);
    column->addWidget(line(QFrame::HLine, this));
    column->addWidget(requestArea());
    connect(request_, &QPlainTextEdit::textChanged, this, &AiEditPanel::limitRequest);
    connect(send_, &QPushButton::clicked, this, &AiEditPanel::sendRequested);
}

// The content has no parent here: the scroll area takes ownership in setWidget. The message rows
// get a nested layout of their own, so show can empty it without touching the hint, the progress
// bar or the error around it.
QWidget* AiEditPanel::conversationList()
{
    auto* content = new QWidget;
    content->setObjectName("aiEditConversationList");
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(12, 12, 12, 12);
    list->setSpacing(10);
    hint_ = new QLabel(content);
    hint_->setObjectName("aiEditHint");
    hint_->setFont(calloutFont(hint_->font()));
    secondary(hint_);
    list->addWidget(hint_);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(10);
    list->addLayout(rows_);
    progress_ = new QProgressBar(content);
    progress_->setObjectName("busy");
    // An empty range makes Qt draw a moving busy bar, as the request reports no percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    list->addWidget(progress_);
    errorRow_ = new QWidget(content);
    auto* errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    error_ = new QLabel(errorRow_);
    error_->setObjectName("aiEditError");
    error_->setWordWrap(true);
    error_->setFont(calloutFont(error_->font()));
    showInTone(error_, Appearance::Tone::error);
    auto* warning = symbolBeside(error_, "exclamationmark.triangle", errorRow_);
    warning->setObjectName("aiEditErrorSymbol");
    errorLayout->addWidget(warning, 0, Qt::AlignTop);
    errorLayout->addWidget(error_, 1);
    list->addWidget(errorRow_);
    // The stretch takes the spare height, so a short conversation stays at the top.
    list->addStretch(1);
    return content;
}

QWidget* AiEditPanel::requestArea()
{
    auto* area = new QWidget(this);
    area->setObjectName("aiEditRequestArea");
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    request_ = growingField(3, 8, area);
    request_->setObjectName("aiEditRequest");
    layout->addWidget(request_);
    send_ = new QPushButton(area);
    send_->setObjectName("aiEditSend");
    layout->addWidget(send_, 0, Qt::AlignTrailing);
    return area;
}

// The kept text is a prefix of the typed text, so comparing byte sizes is enough to see a cut. The
// signal goes out once, with the text as it stands after cutting.
void AiEditPanel::limitRequest()
{
    const auto typed = request_->toPlainText().toStdString();
    const auto kept = DesktopCore::prefixGraphemes(typed, requestLimit);
    if (kept.size() != typed.size()) {
        // Without the blocker setPlainText would emit textChanged and enter this method again. It
        // also resets the cursor, hence the move to the end.
        const QSignalBlocker block(request_);
        request_->setPlainText(qt(kept));
        request_->moveCursor(QTextCursor::End);
    }
    Q_EMIT requestEdited(qt(kept));
}

// Marks the next show(State) on the visible panel as the opening one, whose rows and busy bar are
// not scrolled to.
void AiEditPanel::showEvent(QShowEvent* event)
{
    // A window coming back from being minimised is no new opening.
    if (!event->spontaneous()) firstShowing_ = true;
    QWidget::showEvent(event);
}

void AiEditPanel::hideEvent(QHideEvent* event)
{
    // A follow still under way ends with the panel: it would otherwise scroll the rows the panel opens with next.
    if (follow_) follow_->stop();
    QWidget::hideEvent(event);
}

std::optional<int> AiEditPanel::followTarget() const
{
    if (!followed_) return std::nullopt;
    QWidget* target = nullptr;
    // isHidden tells whether show hid the bar itself; isVisible would also be false because of a
    // hidden parent.
    if (*followed_ == Followed::progress)
        target = progress_->isHidden() ? nullptr : progress_;
    else if (rows_->count() > 0)
        target = rows_->itemAt(rows_->count() - 1)->widget();
    if (!target) return std::nullopt;
    auto* bar = conversation_->verticalScrollBar();
    // The target's lower edge in the list's coordinates, less the viewport's height, puts that
    // edge at the bottom. An edge at 900 in a viewport of 400 gives 500; an edge at 300 gives
    // -100, which the clamp raises to the bar's minimum.
    const int bottom = target->mapTo(conversation_->widget(), QPoint(0, target->height())).y();
    return std::clamp(bottom - conversation_->viewport()->height(), bar->minimum(), bar->maximum());
}

void AiEditPanel::follow(Followed followed)
{
    // Asked for while it stood open but hidden since: a hidden panel follows nothing.
    if (!isVisible()) return;
    // Set before the check below, because followTarget reads it. The bar may be gone again by the
    // time the queued call runs, and then nothing moves.
    followed_ = followed;
    if (!followTarget()) return;
    auto* bar = conversation_->verticalScrollBar();
    // Built on first use and kept; later follows restart the same animation with a new starting
    // point.
    if (!follow_) {
        follow_ = new QVariantAnimation(this);
        follow_->setDuration(250);
        follow_->setEasingCurve(QEasingCurve::InOutQuad);
        follow_->setStartValue(0.0);
        follow_->setEndValue(1.0);
        // The wrapped rows settle their heights while it runs: each step aims at where the target is now.
        connect(follow_, &QVariantAnimation::valueChanged, this, [this, bar](const QVariant& progress) {
            const auto target = followTarget();
            if (!target) return;
            bar->setValue(followFrom_ + static_cast<int>(std::lround((*target - followFrom_) * progress.toDouble())));
        });
    }
    // A follow under way is stopped first, so the new one starts where the bar is now. From 100
    // towards 500, an eased progress of 0.5 sets 300.
    follow_->stop();
    followFrom_ = bar->value();
    follow_->start();
}

QWidget* AiEditPanel::messageRow(std::size_t index, const LessonEditorModel::Message& message)
{
    const bool mine = message.role == "user";
    // The teacher's entries carry a person in the secondary tint, the model's (any other role) sparkles in the accent.
    const auto role = mine ? QPalette::PlaceholderText : QPalette::Highlight;
    auto* row = new QFrame;
    row->setObjectName(QString("aiEditMessage:%1").arg(index));
    row->setProperty("role", mine ? "user" : "assistant");
    const auto tint = palette().color(role);
    // The label rule is needed because QLabel derives from QFrame: the first rule would otherwise
    // paint the tint a second time behind the symbol and the words.
    row->setStyleSheet(QString("QFrame { background: rgba(%1,%2,%3,20); border-radius: 8px; } QLabel { background: transparent; }")
                           .arg(tint.red()).arg(tint.green()).arg(tint.blue()));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    auto* symbol = new QLabel(row);
    symbol->setObjectName("aiEditMessageSymbol");
    const char* symbolName = mine ? "person" : "sparkles";
    symbol->setProperty("symbol", symbolName);
    showSymbol(symbol, symbolName, 14, role);
    auto* words = new QLabel(qt(message.text), row);
    words->setObjectName("aiEditMessageText");
    words->setFont(calloutFont(words->font()));
    words->setWordWrap(true);
    // By default a label guesses whether its text is rich, and a message containing tags would be
    // rendered instead of shown as written.
    words->setTextFormat(Qt::PlainText);
    words->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    layout->addWidget(words, 1);
    return row;
}

// Brings the whole column in line with the state and can be called as often as the owner likes:
// rows, scrolling and the request text are touched only where something differs.
void AiEditPanel::show(const State& state)
{
    title_->setText(state.title);
    setAccessibleName(state.title);
    hint_->setText(state.hint);
    request_->setPlaceholderText(qt(l10n_.text("ASSISTANTS.AI_EDIT.REQUEST")));
    send_->setText(qt(l10n_.text("ASSISTANTS.AI_EDIT.GENERATE")));
    // The rows a panel opens with are not followed; only a count that changes while it stands open.
    const bool opening = firstShowing_ && isVisible();
    // Only a visible panel uses up the opening; a state set while it is hidden leaves the mark for
    // later.
    if (isVisible()) firstShowing_ = false;
    if (state.messages != shownMessages_) {
        // Compared before shownMessages_ is overwritten below. A message that changes its text but
        // not the count rebuilds the rows without scrolling.
        const bool counted = state.messages.size() != shownMessages_.size();
        // takeAt hands the item over but the item does not own its widget, so both are deleted.
        while (auto* item = rows_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (std::size_t index = 0; index < state.messages.size(); ++index)
            rows_->addWidget(messageRow(index, state.messages[index]));
        shownMessages_ = state.messages;
        // The follow waits for the event loop, so that the new rows can be laid out before their
        // position is read. With the panel as context, the call lapses if the panel is destroyed
        // first.
        if (counted && !state.messages.empty() && isVisible() && !opening)
            QTimer::singleShot(0, this, [this] { follow(Followed::lastRow); });
    }
    progress_->setVisible(state.busy);
    // Only the change from idle to busy scrolls; further states during the same request leave the
    // teacher's scroll position alone.
    if (state.busy && !wasBusy_ && isVisible() && !opening) QTimer::singleShot(0, this, [this] { follow(Followed::progress); });
    wasBusy_ = state.busy;
    errorRow_->setVisible(state.error.has_value());
    error_->setText(state.error ? qt(*state.error) : QString());
    // The owner may send back the very text just typed. Rewriting it would move the cursor to the
    // end at each key, so an equal text is left alone.
    if (request_->toPlainText().toStdString() != state.request) {
        const QSignalBlocker block(request_);
        request_->setPlainText(qt(state.request));
        request_->moveCursor(QTextCursor::End);
    }
    request_->setEnabled(!state.busy);
    // A request of only white space cannot be sent, and neither can a second one while the first
    // runs.
    send_->setEnabled(!state.busy && !QString::fromStdString(state.request).trimmed().isEmpty());
}

} // namespace Korvane
