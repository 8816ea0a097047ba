// How an invoice work item's sheet loads its detail, shows it, downloads its files and sends a review decision.

#include "Korvane/Admin/Invoices/AdminInvoiceWorkDetail.h"

#include "Korvane/Admin/Invoices/InvoiceLabels.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// Shows one work item in a sheet, fetches its full detail, offers its files for download and sends
// review decisions. Each backend call runs in the background with copies of the keys it needs, and
// its answer changes detail_, failure_ and the flags on the main thread. After that fill()
// rebuilds the scrolled page from detail_, and sync() sets the failure line and the review
// controls from what reviewOffer() allows. The two are separate because typing a reason needs
// sync() on each change but no new page.
AdminInvoiceWorkDetail::AdminInvoiceWorkDetail(std::shared_ptr<const AdminScope> scope, AdminInvoiceWorkRow row, bool canUpdate,
                                     std::function<void()> changed, L10n& l10n, QWidget* parent)
    : QDialog(parent), scope_(std::move(scope)), row_(std::move(row)), canUpdate_(canUpdate), changed_(std::move(changed)), l10n_(l10n)
{
    setObjectName(QStringLiteral("invoiceWorkDetail"));
    setWindowTitle(text("INVOICE.WORK_TITLE"));
    setFixedSize(720, 560);
    // The dialog sits behind a replaceable function. It returns an empty path when the user
    // cancels, which download() takes as a wish not to save.
    saveLocation_ = [](QWidget* parent, const QString& proposed) { return QFileDialog::getSaveFileName(parent, {}, proposed); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    layout->addWidget(headline(qt(invoiceText(row_.data, "subject")), this));
    failureLine_ = failureLabel(this);
    layout->addWidget(failureLine_);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(scroll_, 1);

    review_ = new QWidget(this);
    auto* reviewLayout = new QVBoxLayout(review_);
    reviewLayout->setContentsMargins(0, 0, 0, 0);
    reason_ = new QPlainTextEdit(review_);
    reason_->setObjectName(QStringLiteral("invoiceReason"));
    reason_->setPlaceholderText(text("INVOICE.WORK_REASON"));
    // The field's height follows the font: with a line spacing of 16 pixels it lies between 44 and
    // 76, room for about two to four lines.
    const int line = reason_->fontMetrics().lineSpacing();
    reason_->setMinimumHeight(2 * line + 12);
    reason_->setMaximumHeight(4 * line + 12);
    reviewLayout->addWidget(reason_);
    auto* buttons = new QHBoxLayout;
    // The click handler keeps the bare decision pointer, so callers must pass string literals,
    // which live as long as the program. The text of a temporary string would be gone by the time
    // of the click.
    const auto button = [&](const char* key, const char* decision) {
        auto* made = new QPushButton(text(key), review_);
        buttons->addWidget(made);
        connect(made, &QPushButton::clicked, this, [this, decision] { review(decision); });
        return made;
    };
    approve_ = button("INVOICE.WORK_APPROVE", "approve");
    dryRun_ = button("INVOICE.DRY_RUN", "dryRun");
    retry_ = button("INVOICE.WORK_RETRY", "retry");
    reject_ = button("INVOICE.WORK_REJECT", "reject");
    reject_->setStyleSheet(QStringLiteral("QPushButton:enabled { color: #c62828; }"));
    buttons->addStretch();
    reviewLayout->addLayout(buttons);
    layout->addWidget(review_);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    auto* close = new QPushButton(text("COMMON.CLOSE"), this);
    close->setShortcut(QKeySequence::Cancel);
    bottom->addWidget(close);
    layout->addLayout(bottom);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The reason is one of the inputs of reviewOffer(), so what is offered has to be worked out
    // again on each edit.
    connect(reason_, &QPlainTextEdit::textChanged, this, &AdminInvoiceWorkDetail::sync);
    // Gives the sheet a first page and a first state of its controls before the detail arrives.
    fill();
    sync();
    load();
}

QString AdminInvoiceWorkDetail::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Sends the row's identity and nothing else. A reply that succeeds but holds no map leaves both
// results empty, so the listed data is shown without a message.
void AdminInvoiceWorkDetail::load()
{
    loading_ = true;
    inBackground([guard = QPointer<AdminInvoiceWorkDetail>(this), scope = scope_, identity = row_.identity(), &l10n = l10n_] {
        auto reply = callInvoiceProcessing(*scope, "workDetail", identity);
        std::optional<InvoiceRecord> detail;
        std::optional<std::string> failure;
        if (reply && reply->mapValue()) detail = *reply->mapValue();
        if (!reply) failure = invoiceErrorText(reply.error(), l10n);
        onMainThread(guard, [detail = std::move(detail), failure = std::move(failure)](AdminInvoiceWorkDetail& sheet) {
            // A failed or odd reply still shows the item as listed.
            sheet.detail_ = detail ? *detail : sheet.row_.data;
            if (failure) sheet.failure_ = failure;
            sheet.loading_ = false;
            sheet.fill();
            sheet.sync();
            Q_EMIT sheet.detailLoaded();
        });
    });
}

// Sends one decision and holds busy_ until the answer is in. Both outcomes end in fill(), sync()
// and reviewFinished().
void AdminInvoiceWorkDetail::review(const std::string& decision)
{
    const auto reason = reason_->toPlainText().toStdString();
    // The offer is worked out afresh from the current text and busy_, because a call need not come
    // from an enabled button.
    if (!reviewOffer(canUpdate_, row_, detail_, reason, busy_).rowEnabled) return;
    busy_ = true;
    sync();
    // The keys are put together before the job starts, so text typed while the request runs does
    // not alter what is sent.
    inBackground([guard = QPointer<AdminInvoiceWorkDetail>(this), scope = scope_, keys = reviewKeys(row_, detail_, decision, reason),
                  &l10n = l10n_] {
        auto reply = callInvoiceProcessing(*scope, "reviewWork", keys);
        std::optional<InvoiceRecord> detail;
        std::optional<std::string> failure;
        if (reply && reply->mapValue()) detail = *reply->mapValue();
        if (!reply) failure = invoiceErrorText(reply.error(), l10n);
        onMainThread(guard, [detail = std::move(detail), failure = std::move(failure)](AdminInvoiceWorkDetail& sheet) {
            sheet.busy_ = false;
            if (failure) {
                // The typed reason stays, so the same decision can be sent again.
                sheet.failure_ = failure;
            } else {
                // A success without a map keeps the detail already shown. The new detail goes in
                // before the reason is cleared, because clearing fires textChanged and so runs
                // sync() at once.
                if (detail) sheet.detail_ = *detail;
                sheet.reason_->clear();
                sheet.failure_.reset();
                // Lets the owner refresh its list, as the decision may have changed the item's
                // state there.
                if (sheet.changed_) sheet.changed_();
            }
            sheet.fill();
            sheet.sync();
            Q_EMIT sheet.reviewFinished();
        });
    });
}

// Asks for one file by the row's identity plus its name. It does not touch busy_, so a review can
// be sent while a download runs.
void AdminInvoiceWorkDetail::download(const std::string& name)
{
    auto keys = row_.identity();
    keys.insert_or_assign("name", AnyValue(name));
    inBackground([guard = QPointer<AdminInvoiceWorkDetail>(this), scope = scope_, keys = std::move(keys), name, &l10n = l10n_] {
        auto reply = callInvoiceProcessing(*scope, "workArtifact", keys);
        std::optional<std::string> failure;
        std::optional<std::string> bytes;
        // The requested name is the fallback for when the reply offers none.
        std::string proposed = name;
        if (!reply) {
            failure = invoiceErrorText(reply.error(), l10n);
        } else {
            const InvoiceRecord map = reply->mapValue() ? *reply->mapValue() : InvoiceRecord{};
            // A missing base64 field and content that fails to decode both leave bytes empty, so
            // one check below covers the two cases.
            if (const auto* encoded = recordTextAt(map, "base64")) bytes = decodeStrictBase64(*encoded);
            // An unreadable file is unavailable, which is no invoice refusal: the general text.
            if (!bytes) failure = l10n.text("INVOICE.ERROR");
            if (const auto* offered = recordTextAt(map, "name")) proposed = *offered;
        }
        onMainThread(guard, [failure = std::move(failure), bytes = std::move(bytes), proposed, name, &l10n](AdminInvoiceWorkDetail& sheet) {
            if (failure) {
                sheet.failure_ = failure;
            } else if (bytes) {
                // The backend's name may carry a path or control characters: only a plain file name is proposed.
                const auto target = sheet.saveLocation_(&sheet, qt(safeArtifactName(proposed, name)));
                // An empty path means the dialog was cancelled, which leaves the failure line as
                // it was.
                if (!target.isEmpty()) {
                    // QSaveFile writes to a temporary file and replaces the target at commit(). If
                    // opening fails or fewer bytes are written than asked, say 7 of 10, the chain
                    // stops before the commit and an existing target keeps its content.
                    QSaveFile out(target);
                    const bool written = out.open(QIODevice::WriteOnly) &&
                                         out.write(bytes->data(), static_cast<qint64>(bytes->size())) == static_cast<qint64>(bytes->size()) &&
                                         out.commit();
                    if (!written) sheet.failure_ = l10n.text("INVOICE.ERROR");
                }
            }
            sheet.fill();
            sheet.sync();
            Q_EMIT sheet.downloadFinished();
        });
    });
}

// Builds the page from detail_ alone: reason, warnings, file buttons, then history.
void AdminInvoiceWorkDetail::fill()
{
    // A new page each time: the old one (and a button that may be the sender) goes once control returns.
    auto* inner = new QWidget;
    content_ = new QVBoxLayout(inner);
    content_->setSpacing(8);
    content_->setContentsMargins(0, 0, 0, 0);
    // The buttons in this list belong to the page about to be deleted, so their pointers must not
    // stay.
    artifactButtons_.clear();
    const auto line = [&](const QString& words) {
        auto* label = new QLabel(words, inner);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        content_->addWidget(label);
        return label;
    };
    // A reason that starts with "INVOICE." is a translation key and is looked up, as
    // "INVOICE.ERROR" would be; other text is shown as received. A missing or empty reason adds no
    // line.
    if (const auto* reason = recordTextAt(detail_, "reason"); reason && !reason->empty())
        line(reason->starts_with("INVOICE.") ? text(*reason) : qt(*reason));
    for (const auto& warning : invoiceTexts(detail_, "warnings")) {
        auto* shown = new ConsoleMessageLine(Appearance::Tone::warning, QStringLiteral("invoiceWarning"), inner);
        shown->setSymbolName(QStringLiteral("exclamationmark.triangle"));
        shown->setMessage(qt(warning));
        content_->addWidget(shown);
    }
    const auto artifacts = invoiceMaps(detail_, "artifacts");
    if (!artifacts.empty()) {
        auto* row = new QHBoxLayout;
        for (const auto& artifact : artifacts) {
            const auto name = invoiceText(artifact, "name");
            auto* button = new QPushButton(symbolIcon("arrow.down.doc", style()), qt(name), inner);
            // The name is captured by value, since the loop variable is gone when the click comes.
            connect(button, &QPushButton::clicked, this, [this, name] { download(name); });
            artifactButtons_.push_back(button);
            row->addWidget(button);
        }
        row->addStretch();
        content_->addLayout(row);
    }
    auto* title = line(text("INVOICE.WORK_HISTORY"));
    auto bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    for (const auto& entry : invoiceMaps(detail_, "history")) {
        auto* history = line(qt(historyLine(entry)));
        history->setForegroundRole(QPalette::PlaceholderText);
        auto small = history->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        history->setFont(small);
    }
    // The page is stretched to the height of the scroll area; this takes up the spare room so that
    // short content stays at the top.
    content_->addStretch();
    // setWidget() would delete the current page at once, so the page is taken out first and left
    // to the event loop. On the first call there is none to take.
    if (auto* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(inner);
}

void AdminInvoiceWorkDetail::sync()
{
    failureLine_->setText(failure_ ? qt(*failure_) : QString());
    failureLine_->setVisible(failure_.has_value());
    const auto offer = reviewOffer(canUpdate_, row_, detail_, reason_->toPlainText().toStdString(), busy_);
    // The buttons sit inside this widget, so hiding it hides them too, whatever the calls below
    // set.
    review_->setVisible(offer.reasonShown);
    approve_->setVisible(offer.approvePresent);
    dryRun_->setVisible(offer.dryRunPresent);
    retry_->setVisible(offer.retryRejectPresent);
    reject_->setVisible(offer.retryRejectPresent);
    // Approval has a condition of its own; the other three decisions share rowEnabled, the same
    // value review() tests.
    approve_->setEnabled(offer.approveEnabled);
    dryRun_->setEnabled(offer.rowEnabled);
    retry_->setEnabled(offer.rowEnabled);
    reject_->setEnabled(offer.rowEnabled);
}

} // namespace Korvane::Admin
