// The transcription screen's left column: its list, the overlay and the keys and menus it hands on.

#include "Korvane/Transcription/TranscriptListColumn.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/TranscriptionModel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace Korvane {

TranscriptListColumn::TranscriptListColumn(L10n& l10n, TranscriptionModel& model, Actions actions, QWidget* parent)
    : QWidget(parent), l10n_(l10n), model_(model), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("transcriptListColumn"));
    setFixedWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    heading_ = new QLabel(QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.HISTORY")), this);
    heading_->setObjectName(QStringLiteral("historyHeading"));
    heading_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(heading_);
    // Over the list: a spinner until the first history arrives, then the empty states.
    auto* area = new QWidget(this);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    list_ = new QListWidget(area);
    list_->setObjectName(QStringLiteral("transcriptList"));
    // Long lines (the waiting section's explanation) wrap within the column.
    list_->setWordWrap(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        if (auto* item = list_->itemAt(point)) Q_EMIT menuRequested(item, list_->viewport()->mapToGlobal(point));
    });
    auto* deleteKey = new QShortcut(QKeySequence::Delete, list_, nullptr, nullptr, Qt::WidgetShortcut);
    // The chosen transcript goes to the delete confirmation, never while work runs; a local
    // recording is never chosen here.
    connect(deleteKey, &QShortcut::activated, this, [this] {
        const auto record = model_.selectedTranscript();
        if (record && !model_.isBusy() && actions_.remove) actions_.remove(*record);
    });
    grid->addWidget(list_, 0, 0);
    overlay_ = new QWidget(area);
    overlay_->setObjectName(QStringLiteral("historyOverlay"));
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* overlay = new QVBoxLayout(overlay_);
    overlay->setSpacing(6);
    spinner_ = new QProgressBar(overlay_);
    spinner_->setObjectName(QStringLiteral("historySpinner"));
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedWidth(120);
    overlay->addWidget(spinner_, 0, Qt::AlignCenter);
    symbol_ = new QLabel(overlay_);
    symbol_->setAlignment(Qt::AlignCenter);
    overlay->addWidget(symbol_);
    emptyTitle_ = new QLabel(overlay_);
    emptyTitle_->setObjectName(QStringLiteral("historyEmptyTitle"));
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyTitle_->setWordWrap(true);
    QFont emptyFont = emptyTitle_->font();
    emptyFont.setBold(true);
    emptyTitle_->setFont(emptyFont);
    overlay->addWidget(emptyTitle_);
    emptyText_ = new QLabel(overlay_);
    emptyText_->setObjectName(QStringLiteral("historyEmptyText"));
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setWordWrap(true);
    emptyText_->setForegroundRole(QPalette::PlaceholderText);
    overlay->addWidget(emptyText_);
    grid->addWidget(overlay_, 0, 0, Qt::AlignCenter);
    layout->addWidget(area, 1);
}

void TranscriptListColumn::showOverlay(bool historyLoaded, bool nothingListed, bool searching)
{
    const auto text = [this](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    spinner_->setVisible(!historyLoaded);
    const bool emptyState = historyLoaded && nothingListed;
    symbol_->setVisible(emptyState);
    emptyTitle_->setVisible(emptyState);
    emptyText_->setVisible(emptyState && !searching);
    if (emptyState) {
        symbol_->setPixmap(symbolIcon(searching ? "magnifyingglass" : "waveform").pixmap(32, 32));
        emptyTitle_->setText(text(searching ? "FEATURES.TRANSCRIPTIE.HISTORY_NO_RESULTS" : "FEATURES.TRANSCRIPTIE.NO_HISTORY"));
        emptyText_->setText(text("FEATURES.TRANSCRIPTIE.HISTORY_DESCRIPTION"));
    }
    overlay_->setVisible(!historyLoaded || emptyState);
}

QMenu* TranscriptListColumn::transcriptMenu(const TranscriptRecord& record, bool busy, bool recording, QWidget* parent) const
{
    const auto tr = [this](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    const QString ellipsis(QChar(0x2026));
    const auto actions = actions_;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("transcriptRowMenu"));
    menu->addAction(tr("FEATURES.TRANSCRIPTIE.LOAD"), menu, [actions, id = record.id] {
        if (actions.load) actions.load(id);
    });
    menu->addAction(tr("FEATURES.TRANSCRIPTIE.HISTORY_EDIT_TITLE") + ellipsis, menu, [actions, record] {
        if (actions.rename) actions.rename(record);
    });
    menu->addSeparator();
    menu->addAction(tr("FEATURES.TRANSCRIPTIE.COPY"), menu, [actions, text = QString::fromStdString(record.text)] {
        if (actions.copy) actions.copy(text);
    })->setEnabled(!record.text.empty());
    if (!record.minutes.empty())
        menu->addAction(tr("FEATURES.TRANSCRIPTIE.COPY") + QStringLiteral(" \u2013 ") + tr("FEATURES.TRANSCRIPTIE.MEETING_MINUTES"), menu,
                        [actions, minutes = QString::fromStdString(record.minutes)] {
                            if (actions.copy) actions.copy(minutes);
                        });
    auto* formats = menu->addMenu(tr("FEATURES.TRANSCRIPTIE.EXPORT"));
    formats->setEnabled(!record.text.empty() && !busy);
    for (const auto& [label, format] : {std::pair("Word", "word"), std::pair("PDF", "pdf")})
        formats->addAction(QString::fromLatin1(label), menu, [actions, id = record.id, format = std::string(format)] {
            if (actions.exportAs) actions.exportAs(id, format);
        });
    menu->addSeparator();
    auto* remove = menu->addAction(tr("FEATURES.TRANSCRIPTIE.DELETE") + ellipsis, menu, [actions, record] {
        if (actions.remove) actions.remove(record);
    });
    remove->setObjectName(QStringLiteral("rowDelete"));
    remove->setEnabled(!recording && !busy);
    return menu;
}

} // namespace Korvane
