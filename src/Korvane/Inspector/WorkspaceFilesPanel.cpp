#include "Korvane/Inspector/WorkspaceFilesPanel.h"

#include "Korvane/Widgets/SymbolIcon.h"

#include "Korvane/Inspector/FilePreviewPane.h"
#include "Korvane/Inspector/InspectorModel.h"
#include "Korvane/Localisation/L10n.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStackedLayout>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

namespace Korvane {

namespace fs = std::filesystem;

std::optional<std::string> WorkspaceFilesPanel::validatedFile(const std::string& path, const std::string& root)
{
    std::error_code error;
    const auto realRoot = fs::canonical(root, error);
    if (error) return std::nullopt;
    const auto inside = [&realRoot](const fs::path& candidate) -> std::optional<std::string> {
        std::error_code error;
        const auto real = fs::canonical(candidate, error);
        if (error || !fs::is_regular_file(real, error)) return std::nullopt;
        const auto relative = real.lexically_relative(realRoot);
        if (relative.empty() || *relative.begin() == "..") return std::nullopt;
        return real.string();
    };
    // The run names its files from the folder's top ("/report.docx"): a leading slash is the folder's.
    const auto start = path.find_first_not_of('/');
    if (start == std::string::npos) return std::nullopt;
    if (auto found = inside(realRoot / path.substr(start))) return found;
    // A full path of this computer is taken as well, while it stays inside the folder.
    const fs::path given(path);
    return given.is_absolute() ? inside(given) : std::nullopt;
}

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
        symbol->setPixmap(symbolPixmap("folder", 32, palette().color(QPalette::PlaceholderText)));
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
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(8, 6, 8, 0);
    auto* hidden = new QCheckBox(QString::fromStdString(l10n_.text("DESKTOP_FILE_VIEWER.SHOW_HIDDEN")), tree_);
    auto* refresh = new QToolButton(tree_);
    refresh->setIcon(symbolIcon("arrow.clockwise"));
    refresh->setToolTip(QString::fromStdString(l10n_.text("DESKTOP_FILE_VIEWER.REFRESH")));
    refresh->setAutoRaise(true);
    bar->addWidget(hidden);
    bar->addStretch(1);
    bar->addWidget(refresh);
    layout->addLayout(bar);

    auto* files = new QFileSystemModel(tree_);
    files->setReadOnly(true);
    files->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QString rootPath = QString::fromStdString(*root_);
    const QModelIndex rootIndex = files->setRootPath(rootPath);
    auto* view = new QTreeView(tree_);
    view->setModel(files);
    view->setRootIndex(rootIndex);
    view->setHeaderHidden(true);
    for (int column = 1; column < files->columnCount(); ++column) view->hideColumn(column);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* empty = new QLabel(QString::fromStdString(l10n_.text("DESKTOP_FILE_VIEWER.EMPTY_FOLDER")), tree_);
    empty->setObjectName(QStringLiteral("emptyFolder"));
    empty->setContentsMargins(12, 8, 12, 8);
    empty->setForegroundRole(QPalette::PlaceholderText);
    empty->hide();
    layout->addWidget(empty);
    layout->addWidget(view, 1);
    stack_->addWidget(tree_);
    // The folder's own level says when it holds nothing; the model lists it in the background.
    const auto showWhetherEmpty = [files, view, empty] {
        empty->setVisible(!files->canFetchMore(view->rootIndex()) && files->rowCount(view->rootIndex()) == 0);
    };
    connect(files, &QFileSystemModel::directoryLoaded, empty, showWhetherEmpty);
    connect(files, &QAbstractItemModel::rowsInserted, empty, showWhetherEmpty);
    connect(files, &QAbstractItemModel::rowsRemoved, empty, showWhetherEmpty);
    connect(files, &QAbstractItemModel::modelReset, empty, showWhetherEmpty);

    connect(hidden, &QCheckBox::toggled, this, [files](bool show) {
        files->setFilter(show ? QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden : QDir::AllEntries | QDir::NoDotAndDotDot);
    });
    connect(refresh, &QToolButton::clicked, this, [view, files, rootPath] {
        view->collapseAll();
        view->setRootIndex(files->setRootPath(QString()));
        view->setRootIndex(files->setRootPath(rootPath));
    });
    connect(view, &QTreeView::activated, this, [this, files, rootPath](const QModelIndex& index) {
        if (files->isDir(index)) return;
        const auto relative = fs::path(files->filePath(index).toStdString()).lexically_relative(rootPath.toStdString());
        model_.setShownFile(chatId_, relative.string());
    });
    connect(view, &QTreeView::customContextMenuRequested, this, [this, view, files](const QPoint& point) {
        const auto index = view->indexAt(point);
        if (!index.isValid() || files->isDir(index)) return;
        const QString path = files->filePath(index);
        QMenu menu(this);
        menu.addAction(QString::fromStdString(l10n_.text("DESKTOP_FILE_VIEWER.OPEN_DEFAULT_APP")),
                       [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
        menu.addAction(QString::fromStdString(l10n_.text("DESKTOP_FILE_VIEWER.SHOW_IN_FINDER")),
                       [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath())); });
        menu.exec(view->viewport()->mapToGlobal(point));
    });
    connect(&model_, &InspectorModel::shownFileChanged, this, [this](const QString& chatId) {
        if (chatId.toStdString() == chatId_) update();
    });
    update();
}

void WorkspaceFilesPanel::update()
{
    if (preview_) {
        stack_->removeWidget(preview_);
        preview_->deleteLater();
        preview_ = nullptr;
    }
    const auto shown = model_.shownFile(chatId_);
    const auto file = shown ? validatedFile(*shown, *root_) : std::nullopt;
    if (!file) {
        stack_->setCurrentWidget(tree_);
        return;
    }
    preview_ = new FilePreviewPane(*file, [this] { model_.setShownFile(chatId_, std::nullopt); }, l10n_, this);
    stack_->addWidget(preview_);
    stack_->setCurrentWidget(preview_);
}

} // namespace Korvane
