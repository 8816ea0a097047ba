// How the bulk results sheet lists each person's outcome and copies the new keys on request.

#include "Korvane/Admin/CodingApi/AdminCoderenBulkResults.h"

#include "Korvane/Admin/CodingApi/CodingSecretClipboard.h"
#include "Korvane/Localisation/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

#include "CodingApiText.h"
#include "Korvane/Widgets/MonospacedFont.h"

namespace Korvane::Admin {

// Lists the outcome of a bulk key creation, one row per record, under a line with the numbers
// created, skipped and failed. The constructor builds the whole sheet from results_, which is kept
// unchanged afterwards. copy() goes back to those same records rather than to the rows, turns them
// into lines and passes these to copySecret.
AdminCoderenBulkResults::AdminCoderenBulkResults(std::vector<CodingRecord> results, L10n& l10n, QWidget* parent)
    : QDialog(parent), results_(std::move(results))
{
    setObjectName(QStringLiteral("codingBulkResults"));
    setModal(true);
    resize(560, 440);
    const auto t = [&](const char* id) { return qt(l10n.text(id)); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(headline(t("ADMIN.CODEREN.BULK_RESULT_TITLE"), this));
    // Counted from results_, not from the parameter, which the initializer list has moved from.
    const auto counts = bulkCounts(results_);
    summary_ = new QLabel(qt(l10n.text("ADMIN.CODEREN.BULK_RESULT_DESCRIPTION", {{"created", std::to_string(counts.created)},
                                                                                    {"skipped", std::to_string(counts.skipped)},
                                                                                    {"errors", std::to_string(counts.errors)}})),
                          this);
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    layout->addWidget(hint(t("ADMIN.CODEREN.BULK_RESULT_DOWNLOAD_HINT"), this));
    list_ = new QListWidget(this);
    list_->setMinimumHeight(200);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // The status and key line: caption size, monospaced.
    auto mono = monospacedFont();
    // A list font of 10 points gives 8.5 points here.
    mono.setPointSizeF(list_->font().pointSizeF() * 0.85);
    for (const auto& result : results_) {
        auto* row = new QWidget(list_);
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(6, 4, 6, 4);
        lines->setSpacing(2);
        // Names and the backend's reasons are free text: never read them as markup.
        auto* name = new QLabel(qt(codingText(result, "actorName")), row);
        name->setTextFormat(Qt::PlainText);
        lines->addWidget(name);
        // A key takes the place of the reason: a record with an apiKey shows its status and the
        // key, one without shows its status and the reason.
        const auto key = codingText(result, "apiKey");
        auto* detail = new QLabel(qt(l10n.text(bulkStatusKey(result))) + QStringLiteral(" \u00B7 ") +
                                      qt(key.empty() ? codingText(result, "reason") : key),
                                  row);
        detail->setTextFormat(Qt::PlainText);
        detail->setFont(mono);
        // The list itself allows no selection, so the label makes its text selectable; that is how
        // a single key can be taken from its row.
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(detail);
        auto* item = new QListWidgetItem(list_);
        // A list item does not take its size from the widget placed on it. The hint is therefore
        // copied over, and only after both labels are in the layout, or the row would be too low
        // for its two lines.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    auto* copyButton = new QPushButton(t("ADMIN.CODEREN.COPY_KEY"), this);
    copyButton->setObjectName(QStringLiteral("codingBulkCopy"));
    auto* close = new QPushButton(t("COMMON.CLOSE"), this);
    close->setDefault(true);
    buttons->addWidget(copyButton);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(copyButton, &QPushButton::clicked, this, &AdminCoderenBulkResults::copy);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// Takes all records at once, whichever rows are scrolled into view.
void AdminCoderenBulkResults::copy() { copySecret(bulkResultLines(results_)); }

} // namespace Korvane::Admin
