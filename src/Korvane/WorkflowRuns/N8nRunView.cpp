// How an automation-service chat's run view lays out its state, step messages, approval and files.

#include "Korvane/WorkflowRuns/N8nRunView.h"

#include "Korvane/ChatData/ChatMessagesStore.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Messages/FilePreviewDialog.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

namespace {

// Draws an automation-service chat's run as one centred, scrolling column. Signals of the chat
// store push its documents into the run model, and the model's changed() makes rebuild() compose
// the column anew: header, message rows, approval card, outputs and a failure line. Button presses
// go back to the model as recover() or resume(), while openOutput() fetches a file through the
// supplied loader and previews it. Only the approval card can survive a rebuild, because the user
// may be typing in it. The reply text itself is kept in the model.
constexpr int columnWidth = 860;

// Plain text is set explicitly, so run data with angle brackets is shown as written and not read
// as markup.
QLabel* label(const QString& text, QWidget* parent, const char* name, bool selectable = false)
{
    auto* shown = new QLabel(text, parent);
    shown->setObjectName(QLatin1String(name));
    shown->setWordWrap(true);
    shown->setTextFormat(Qt::PlainText);
    if (selectable) shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return shown;
}

// The style is bound to the frame's object name. Without that selector the background and rounding
// would also reach frames nested inside the card.
QFrame* card(QWidget* parent, const char* name, const QString& fill)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 12px; }").arg(QLatin1String(name), fill));
    return frame;
}

// A symbol before a text, both in `tint` (the text in the palette's own colour when none).
QWidget* symbolLabel(std::string_view symbol, const QColor& symbolTint, const QString& text, QWidget* parent, const char* name,
                     std::optional<QColor> textTint = std::nullopt, bool selectable = false)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QLatin1String(name));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("symbol"));
    const int size = icon->fontMetrics().height();
    // Drawn for the screen's pixel ratio, while the label's size below stays in logical pixels.
    icon->setPixmap(symbolPixmap(symbol, size, symbolTint, row->devicePixelRatioF()));
    icon->setFixedSize(size, size);
    // The name "text" is relied on elsewhere: messageRow() finds this label by it to change the
    // font, so the two must be renamed together.
    auto* shown = label(text, row, "text", selectable);
    if (textTint) {
        auto palette = shown->palette();
        palette.setColor(QPalette::WindowText, *textTint);
        shown->setPalette(palette);
    }
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(shown, 1);
    return row;
}

} // namespace

// A status not named here falls through to the clock, so a new kind of status still gets a symbol.
// statusTint() tests the same names and should be changed along with this.
std::string_view N8nRunView::statusSymbol(std::string_view status)
{
    if (status == "completed") return "checkmark.circle.fill";
    if (status == "failed" || status == "rejected") return "xmark.octagon.fill";
    if (status == "waiting_for_approval") return "hand.raised.fill";
    if (status == "unknown") return "questionmark.circle";
    return "clock";
}

QColor N8nRunView::statusTint(std::string_view status, const QPalette& palette)
{
    if (status == "completed") return Appearance::tone(Appearance::Tone::success, palette);
    if (status == "failed" || status == "rejected") return Appearance::tone(Appearance::Tone::error, palette);
    if (status == "waiting_for_approval") return Appearance::tone(Appearance::Tone::warning, palette);
    // "unknown" has a symbol of its own but no tone of its own; it shares the muted colour with
    // every status not listed above.
    return palette.color(QPalette::PlaceholderText);
}

// An error outranks the rest: a failed message that also carries a resume id shows the exclamation
// mark, not the raised hand.
std::string_view N8nRunView::messageSymbol(const ChatMessage& message)
{
    if (message.status == "error") return "exclamationmark.circle";
    return message.n8nResumeID() ? "hand.raised" : "checkmark.circle";
}

N8nRunView::N8nRunView(ChatMessagesStore& store, N8nRunModel::Environment environment, OutputLoader outputs, L10n& l10n,
                       QWidget* parent)
    : QWidget(parent), store_(store), l10n_(l10n), model_(new N8nRunModel(store.chatId(), std::move(environment), this)),
      outputs_(std::move(outputs))
{
    setObjectName(QStringLiteral("n8nRunView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* holder = new QWidget(scroll);
    auto* centred = new QHBoxLayout(holder);
    centred->setContentsMargins(28, 24, 28, 24);
    column_ = new QWidget(holder);
    column_->setMaximumWidth(columnWidth);
    layout_ = new QVBoxLayout(column_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(18);
    // The stretches of 1, 100 and 1 give a narrow view almost entirely to the column. Once the
    // column reaches its maximum the sides share the rest: with 1200 pixels between the margins,
    // it takes 860 and each side 170.
    centred->addStretch(1);
    centred->addWidget(column_, 100);
    centred->addStretch(1);
    scroll->setWidget(holder);

    // Whichever part of the store changes, storeChanged() passes on all three, so the model never
    // mixes an old chat with new messages.
    connect(&store_, &ChatMessagesStore::chatChanged, this, &N8nRunView::storeChanged);
    connect(&store_, &ChatMessagesStore::messagesChanged, this, &N8nRunView::storeChanged);
    connect(&store_, &ChatMessagesStore::loadedChanged, this, &N8nRunView::storeChanged);
    connect(model_, &N8nRunModel::changed, this, &N8nRunView::rebuild);
    // Symbols and failures are drawn in tones of the palette of the moment.
    Appearance::followPalette(this, [this] { rebuild(); });
    // The store may already hold data that it will not announce again. This first call also builds
    // the first content, through the model's changed(), and so must follow the connections.
    storeChanged();
}

QString N8nRunView::text(std::string_view key) const { return qt(l10n_.text(key)); }

void N8nRunView::storeChanged() { model_->update(store_.chat(), store_.messages(), store_.loaded()); }

// Empties the column and fills it again from the model, in a fixed order. Rows hold no state that
// must last; what has to outlive them is in the model or in members of the view.
void N8nRunView::rebuild()
{
    // The approval card stays as it is while its message, choices and busy state do: the reply
    // field keeps its focus, cursor and undo while the run's other rows change.
    const auto* approving = model_->showsApproval() ? model_->approvalMessage() : nullptr;
    // Describes all that the card's look depends on, for example
    // "m1|idle|approve=Approve|reject=Reject". When a call starts, "idle" turns to "busy", the key
    // differs and a new card with disabled buttons is made.
    std::string key;
    if (approving) {
        key = approving->id + (model_->busy() ? "|busy" : "|idle");
        for (const auto& choice : approving->n8nChoices()) key += "|" + choice.value + "=" + choice.label;
    }
    QPointer<QWidget> kept = approving && approval_ && key == approvalKey_ ? approval_ : nullptr;
    // Taken out of the layout first, as the loop below hides and deletes every widget it still
    // finds there.
    if (kept) layout_->removeWidget(kept);
    while (auto* item = layout_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Out of sight at once; deleted once the signal that led here has returned.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const auto& run = model_->run();
    if (!run) {
        // No run in a loaded chat is an error; before that it only means that the documents have
        // not arrived, so a busy bar is shown.
        if (model_->loaded()) {
            const auto muted = palette().color(QPalette::PlaceholderText);
            layout_->addWidget(symbolLabel("exclamationmark.triangle", muted, text("CHAT.GENERIC_ERROR"), column_, "n8nRunNoRun", muted));
        } else {
            auto* progress = new QProgressBar(column_);
            progress->setObjectName(QStringLiteral("n8nRunLoading"));
            progress->setRange(0, 0);
            progress->setMaximumWidth(200);
            layout_->addWidget(progress, 0, Qt::AlignHCenter);
        }
    } else {
        layout_->addWidget(header(*run));
        // The message waiting for an answer gets its ordinary row here as well; the card with its
        // choices follows after all the rows.
        for (const auto& message : model_->messages()) layout_->addWidget(messageRow(message));
        if (approving) {
            if (!kept) {
                kept = approvalCard(*approving);
                approval_ = kept;
                approvalKey_ = key;
            }
            layout_->addWidget(kept);
        }
        if (!run->outputs.empty() || !run->details.empty()) layout_->addWidget(outputsBlock(*run));
    }
    // A failure of the model hides one of the file loader, so at most one failure line is shown.
    const QString error = model_->error() ? qt(*model_->error()) : filesError_;
    if (!error.isEmpty()) {
        const auto red = Appearance::tone(Appearance::Tone::error, palette());
        layout_->addWidget(symbolLabel("exclamationmark.triangle.fill", red, error, column_, "n8nRunError", red, true));
    }
    // Keeps the rows at the top when they are shorter than the view. The next rebuild removes this
    // stretch as an item without a widget.
    layout_->addStretch(1);
}

// Shows the run's state at the top: a busy bar or symbol, the headline, the current step, an extra
// message, the failure, and a recover button when the run allows it.
QWidget* N8nRunView::header(const NativeN8nRun& run)
{
    auto* frame = card(column_, "n8nRunHeader", QStringLiteral("rgba(128, 128, 128, 0.12)"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    if (run.waiting) {
        auto* progress = new QProgressBar(frame);
        progress->setObjectName(QStringLiteral("n8nRunProgress"));
        progress->setRange(0, 0);
        progress->setFixedWidth(40);
        top->addWidget(progress);
    } else {
        auto* symbol = new QLabel(frame);
        symbol->setObjectName(QStringLiteral("n8nRunSymbol"));
        // A pixmap does not tell which symbol it shows, so the name is kept as a property that can
        // be read back.
        symbol->setProperty("symbol", qt(std::string(statusSymbol(run.status))));
        const int size = symbol->fontMetrics().height() * 2;
        symbol->setPixmap(symbolPixmap(statusSymbol(run.status), size, statusTint(run.status, palette()), devicePixelRatioF()));
        symbol->setFixedSize(size, size);
        top->addWidget(symbol);
    }
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* headline = label(text(run.statusKey()), frame, "n8nRunHeadline");
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    titles->addWidget(headline);
    if (!run.step.empty()) {
        auto* step = label(qt(run.step), frame, "n8nRunStep");
        step->setForegroundRole(QPalette::PlaceholderText);
        titles->addWidget(step);
    }
    top->addLayout(titles, 1);
    column->addLayout(top);
    // runMessage() returns an empty text when it would only repeat the headline, and then no line
    // is added.
    if (const auto message = model_->runMessage(); !message.empty())
        column->addWidget(label(qt(message), frame, "n8nRunMessage", true));
    if (!run.error.empty()) {
        auto* failure = label(qt(run.error), frame, "n8nRunFailure", true);
        auto red = failure->palette();
        red.setColor(QPalette::WindowText, Appearance::tone(Appearance::Tone::error, red));
        failure->setPalette(red);
        column->addWidget(failure);
    }
    // recover() tests canRecover() again and refuses while busy, so a click that comes too late
    // sends nothing.
    if (run.canRecover()) {
        auto* recover = new QPushButton(text("NATIVE.N8N.RECOVER_START"), frame);
        recover->setObjectName(QStringLiteral("n8nRunRecover"));
        recover->setEnabled(!model_->busy());
        connect(recover, &QPushButton::clicked, model_, [this] { model_->recover(); });
        column->addWidget(recover, 0, Qt::AlignLeading);
    }
    return frame;
}

QWidget* N8nRunView::messageRow(const ChatMessage& message)
{
    auto* row = new QWidget(column_);
    row->setObjectName(QStringLiteral("n8nRunMessageRow"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const bool failed = message.status == "error";
    const auto tint = failed ? Appearance::tone(Appearance::Tone::error, palette()) : palette().color(QPalette::WindowText);
    // The step's own label is preferred and the message's general label stands in when there is
    // none. Only a failed message colours its text; otherwise the text keeps the palette's colour.
    auto* title = symbolLabel(messageSymbol(message), tint, qt(message.n8nStepLabel().value_or(message.label)), row, "n8nRunMessageTitle",
                              failed ? std::optional(tint) : std::nullopt);
    title->setProperty("symbol", qt(std::string(messageSymbol(message))));
    auto* titleText = title->findChild<QLabel*>("text");
    QFont semibold = titleText->font();
    semibold.setWeight(QFont::DemiBold);
    titleText->setFont(semibold);
    column->addWidget(title);
    if (!message.response.empty()) {
        auto* response = new MarkdownView(row);
        response->setObjectName(QStringLiteral("n8nRunMessageResponse"));
        // Private links are reduced to their labels before the Markdown is read; afterwards they
        // would already be rendered as links.
        response->setSource(qt(N8nRunModel::withoutPrivateLinks(message.response)));
        column->addWidget(response);
    }
    return row;
}

// Builds the reply field and one button for each choice. Pressing a choice sends the draft along
// with it, so there is no separate send button.
QWidget* N8nRunView::approvalCard(const ChatMessage& message)
{
    auto* frame = card(column_, "n8nRunApproval", QStringLiteral("rgba(239, 108, 0, 0.08)"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    draft_ = new QPlainTextEdit(frame);
    draft_->setObjectName(QStringLiteral("n8nRunDraft"));
    draft_->setPlaceholderText(text("CHAT.TYPE_MESSAGE"));
    // Restores the text from the model, so a card made anew when a call starts or ends does not
    // lose it. It is set before textChanged is connected and is therefore not written straight
    // back.
    draft_->setPlainText(qt(model_->draft()));
    // The field grows with its text, from one line to five.
    const int line = draft_->fontMetrics().lineSpacing();
    const int margins = 2 * (draft_->frameWidth() + static_cast<int>(draft_->document()->documentMargin()));
    const auto fit = [field = QPointer<QPlainTextEdit>(draft_), line, margins] {
        if (!field) return;
        // The document of a QPlainTextEdit gives its height in lines, not pixels. With a line of
        // 17 and margins of 10, three lines make 61 pixels, and nine are held at five, which makes
        // 95.
        const auto lines = std::clamp(static_cast<int>(field->document()->size().height()), 1, 5);
        field->setFixedHeight(lines * line + margins);
    };
    // The text was set before the connection below existed, so the first height has to be worked
    // out by hand.
    fit();
    connect(draft_->document(), &QTextDocument::contentsChanged, draft_, fit);
    connect(draft_, &QPlainTextEdit::textChanged, model_,
            [this] { if (draft_) model_->setDraft(draft_->toPlainText().toStdString()); });
    column->addWidget(draft_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (const auto& choice : message.n8nChoices()) {
        auto* button = new QPushButton(qt(choice.label), frame);
        button->setObjectName(QStringLiteral("n8nRunChoice:") + qt(choice.value));
        button->setDefault(choice.value != "reject");
        button->setEnabled(!model_->busy());
        // The choice is copied, since an update can replace the message it came from. resume()
        // checks that it is still offered and sends nothing if it is not.
        connect(button, &QPushButton::clicked, model_, [this, choice] { model_->resume(choice); });
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
    return frame;
}

QWidget* N8nRunView::outputsBlock(const NativeN8nRun& run)
{
    auto* block = new QWidget(column_);
    block->setObjectName(QStringLiteral("n8nRunOutputs"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const auto& output : run.outputs) {
        auto* button = new QPushButton(symbolIcon("arrow.down.doc"), qt(output.name), block);
        button->setObjectName(QStringLiteral("n8nRunOutput:") + qt(output.id));
        // One output loads at a time: while it does, the buttons of all outputs are disabled, not
        // only the one pressed.
        button->setEnabled(!loadingOutput_);
        // Captures a copy of the output, because the run it belongs to is replaced by each update
        // of the model.
        connect(button, &QPushButton::clicked, this, [this, output] { openOutput(output); });
        column->addWidget(button, 0, Qt::AlignLeading);
    }
    if (!run.details.empty()) {
        auto* toggle = new QToolButton(block);
        toggle->setObjectName(QStringLiteral("n8nRunDetailsToggle"));
        toggle->setText(text("ADMIN.SCHOOL_DOCUMENT.QUALITY_DETAILS"));
        toggle->setCheckable(true);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setArrowType(Qt::RightArrow);
        toggle->setAutoRaise(true);
        auto* details = label(qt(run.details), block, "n8nRunDetails", true);
        details->setFont(monospacedFont());
        // The details start closed, and as the block is made anew by each rebuild, an opened one
        // closes again then.
        details->setVisible(false);
        connect(toggle, &QToolButton::toggled, details, [toggle, details](bool open) {
            details->setVisible(open);
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        });
        column->addWidget(toggle, 0, Qt::AlignLeading);
        column->addWidget(details);
    }
    return block;
}

// Loads one output and previews it. The loader replies with a local path, or with an error text
// that may be empty. A second press during a load, or a view without a loader, does nothing.
void N8nRunView::openOutput(const NativeN8nRun::Output& output)
{
    if (loadingOutput_ || !outputs_) return;
    loadingOutput_ = true;
    // Each output gets a file service of its own, so the last one's failure goes with it.
    filesError_.clear();
    // Run before the loader is called, so the buttons are disabled and the old failure is gone
    // while it works.
    rebuild();
    outputs_(output, [guard = QPointer<N8nRunView>(this)](std::expected<QString, QString> local) {
        // The view can be closed while the file loads; its reply is then dropped.
        if (!guard) return;
        // Reset before either outcome below, as both lead to a rebuild that reads this flag to
        // enable the buttons again.
        guard->loadingOutput_ = false;
        if (!local) {
            // An empty error text would leave the failure line out, so a general message is used.
            // It goes through the model, whose changed() already runs rebuild(); the other
            // branches have to call it themselves.
            if (local.error().isEmpty()) {
                guard->model_->setError(guard->l10n_.text("ADMIN.SCHOOL_DOCUMENT.DOWNLOAD_ERROR"));
                return;
            }
            guard->filesError_ = local.error();
            guard->rebuild();
            return;
        }
        guard->previewed_ = *local;
        guard->rebuild();
        // Shown inside the application, never launched by itself.
        auto* preview = new FilePreviewDialog(*local, guard);
        preview->setObjectName(QStringLiteral("n8nRunPreview"));
        // open() returns at once and nothing here keeps the dialog, so it has to delete itself
        // when closed.
        preview->setAttribute(Qt::WA_DeleteOnClose);
        preview->open();
    });
}

} // namespace Korvane
