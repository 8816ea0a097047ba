// How the files panel shows the chat's folder tree and a chosen file's preview.

#include "Korvane/Inspector/WorkspaceFilesPanel.h"

#include "Korvane/Widgets/SymbolIcon.h"

#include "Korvane/Inspector/FilePreviewPane.h"
#include "Korvane/Inspector/FolderTreeModel.h"
#include "Korvane/Inspector/InspectorModel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownLinks.h"

#include "Korvane/Widgets/RevealInFileManager.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedLayout>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// The folder's path on one line, shortened at its head so that its end stays in view.
class HeadElidedLabel final : public QLabel {
public:
    HeadElidedLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text))
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(full_);
        setText(full_);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(full_, Qt::ElideLeft, contentsRect().width()));
    }

private:
    QString full_;
};

// The previews read on a worker thread, whose last reading can stand until the next is in.
bool isRead(FilePreviewPane::Kind kind)
{
    return kind == FilePreviewPane::Kind::table || kind == FilePreviewPane::Kind::office;
}

} // namespace

WorkspaceFilesPanel::WorkspaceFilesPanel(InspectorModel& model, std::string chatId, std::optional<std::string> root,
                                         L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), chatId_(std::move(chatId)), root_(std::move(root)), l10n_(l10n)
{
    stack_ = new QStackedLayout(this);
    if (!root_) {
        auto* none = new QWidget(this);
        auto* column = new QVBoxLayout(none);
        column->addStretch();
        auto* symbol = new QLabel(none);
        showSymbol(symbol, "folder.badge.questionmark", 32, QPalette::PlaceholderText);
        symbol->setAlignment(Qt::AlignCenter);
        column->addWidget(symbol);
        auto* text = new QLabel(QString::fromStdString(l10n_.text("DESKTOP_FILE_VIEWER.NO_WORKSPACE")), none);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        column->addWidget(text);
        column->addStretch();
        stack_->addWidget(none);
        return;
    }
    tree_ = new QWidget(this);
    auto* layout = new QVBoxLayout(tree_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(12, 8, 12, 0);
    auto* place = new HeadElidedLabel(QString::fromStdString(*root_), tree_);
    place->setObjectName(QStringLiteral("folderPath"));
    QFont small = place->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    place->setFont(small);
    place->setForegroundRole(QPalette::PlaceholderText);
    bar->addWidget(place, 1);
    auto* hidden = new QCheckBox(QString::fromStdString(l10n_.text("DESKTOP_FILE_VIEWER.SHOW_HIDDEN")), tree_);
    hidden->setFont(small);
    auto* refresh = new QToolButton(tree_);
    refresh->setIcon(symbolIcon("arrow.clockwise"));
    refresh->setToolTip(QString::fromStdString(l10n_.text("DESKTOP_FILE_VIEWER.REFRESH")));
    refresh->setAutoRaise(true);
    bar->addWidget(hidden);
    bar->addWidget(refresh);
    layout->addLayout(bar);

    const QString rootPath = QString::fromStdString(*root_);
    const QString emptyText = QString::fromStdString(l10n_.text("DESKTOP_FILE_VIEWER.EMPTY_FOLDER"));
    const QUrl folderURL = QUrl::fromLocalFile(rootPath);
    const auto open = [this](const std::string& relative) { model_.setShownFile(chatId_, relative); };
    auto* rows = new FolderTreeModel(FileTreeChildren{folderURL, folderURL, false, open}, emptyText, tree_);
    auto* view = new QTreeView(tree_);
    view->setObjectName(QStringLiteral("fileTree"));
    view->setModel(rows);
    view->setHeaderHidden(true);
    // The inspector's divider runs along the tree's leading edge: a frame of its own would double that line.
    view->setFrameShape(QFrame::NoFrame);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* empty = new QLabel(emptyText, tree_);
    empty->setObjectName(QStringLiteral("emptyFolder"));
    empty->setContentsMargins(12, 8, 12, 8);
    empty->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(empty);
    layout->addWidget(view, 1);
    stack_->addWidget(tree_);
    // The folder's own level says when it holds nothing.
    const auto showWhetherEmpty = [rows, empty] { empty->setVisible(rows->rowCount() == 0); };
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(rows, signal, empty, showWhetherEmpty);
    connect(rows, &QAbstractItemModel::modelReset, empty, showWhetherEmpty);
    showWhetherEmpty();
    connect(view, &QTreeView::expanded, rows, &FolderTreeModel::opened);

    // Either switch lists the folder anew, every folder collapsed.
    connect(hidden, &QCheckBox::toggled, rows, &FolderTreeModel::setShowHidden);
    connect(refresh, &QToolButton::clicked, rows, &FolderTreeModel::reload);
    // A file row is a button: one click (or Return) shows the file.
    connect(view, &QTreeView::clicked, rows, &FolderTreeModel::choose);
    connect(view, &QTreeView::activated, rows, &FolderTreeModel::choose);
    connect(view, &QTreeView::customContextMenuRequested, this, [this, view, rows](const QPoint& point) {
        const auto index = view->indexAt(point);
        if (rows->kind(index) != FolderTreeModel::Kind::file) return;
        const QString path = rows->path(index);
        QMenu menu(this);
        menu.addAction(QString::fromStdString(l10n_.text("DESKTOP_FILE_VIEWER.OPEN_DEFAULT_APP")),
                       [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
        menu.addAction(QString::fromStdString(l10n_.text("DESKTOP_FILE_VIEWER.SHOW_IN_FINDER")),
                       [path] { revealInFileManager({path.toStdString()}); });
        menu.exec(view->viewport()->mapToGlobal(point));
    });
    connect(&model_, &InspectorModel::shownFileChanged, this, [this](const QString& chatId) {
        if (chatId.toStdString() == chatId_) update();
    });
    update();
}

void WorkspaceFilesPanel::update()
{
    const auto shown = model_.shownFile(chatId_);
    const auto url = shown ? validatedWorkspaceFileURL(QString::fromStdString(*shown), QString::fromStdString(*root_))
                           : std::nullopt;
    const auto file = url ? std::optional(url->toLocalFile().toStdString()) : std::nullopt;
    const auto modified = [](const std::string& path) {
        return QFileInfo(QString::fromStdString(path)).lastModified();
    };
    // The same file, not saved since: the preview, or the reading of it under way, stays as it is.
    const auto* latest = pending_ ? pending_ : preview_;
    if (file && latest && latest->path() == *file && previewModified_ == modified(*file)) return;
    if (pending_) {
        stack_->removeWidget(pending_);
        pending_->deleteLater();
        pending_ = nullptr;
    }
    // Another workbook, or this one saved anew, opens at the sheet that was on screen.
    const int sheet = preview_ ? preview_->sheet() : 0;
    const bool savedAnew = file && preview_ && preview_->path() == *file;
    // A read preview (a grid or drawn pages) stays until the next file of its kind is read.
    const bool sameKind = file && preview_ && !savedAnew && isRead(preview_->kind()) &&
                          FilePreviewPane::kindOf(*file) == preview_->kind();
    // A pane that reads nothing (its file was missing) has no grid or pages to keep: its note goes at once.
    const bool keep = (savedAnew || sameKind) && preview_->reads();
    if (!keep && preview_) {
        stack_->removeWidget(preview_);
        preview_->deleteLater();
        preview_ = nullptr;
    }
    if (!file) {
        stack_->setCurrentWidget(tree_);
        return;
    }
    previewModified_ = modified(*file);
    auto* fresh = new FilePreviewPane(*file, [this] { model_.setShownFile(chatId_, std::nullopt); }, l10n_, this, sheet);
    stack_->addWidget(fresh);
    if (keep && !fresh->isReady()) {
        // The pages or grid on screen stay until the file's new reading is in; the header, Open and
        // Show already belong to the file now chosen.
        preview_->showHeaderOf(*file);
        // A sheet picked on the grid still on screen is the one the new reading opens at.
        connect(preview_, &FilePreviewPane::sheetChosen, fresh, &FilePreviewPane::setSheet);
        pending_ = fresh;
        connect(fresh, &FilePreviewPane::ready, this, [this, fresh, savedAnew] {
            if (pending_ != fresh) return;
            pending_ = nullptr;
            // A reading that ended in an error leaves the pages or grid of the last good one on screen; of the
            // same file only, since another file's failure kept behind the earlier file's grid would show a file
            // not chosen. A drawing that came back as no readable PDF is a result, and shows its failure.
            if (savedAnew && fresh->readingThrew() && preview_ && preview_->isReady() && !preview_->hasFailed()) {
                stack_->removeWidget(fresh);
                fresh->deleteLater();
                return;
            }
            showPane(fresh);
        });
        return;
    }
    showPane(fresh);
}

void WorkspaceFilesPanel::showPane(FilePreviewPane* pane)
{
    if (preview_ && preview_ != pane) {
        stack_->removeWidget(preview_);
        preview_->deleteLater();
    }
    preview_ = pane;
    stack_->setCurrentWidget(preview_);
}

} // namespace Korvane
