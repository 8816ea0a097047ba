#include "Korvane/Inspector/WorkspaceFilesPanel.h"

#include "Korvane/Widgets/SymbolIcon.h"

#include "Korvane/Inspector/FilePreviewPane.h"
#include "Korvane/Inspector/InspectorModel.h"
#include "Korvane/Localisation/L10n.h"

#include "Korvane/Widgets/RevealInFileManager.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStackedLayout>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <vector>

namespace Korvane {

namespace fs = std::filesystem;

namespace {

constexpr int rowsPerFolder = 1000;

// The folder's rows as the panel lists them: the first entries of each level in the model's order
// (folders first, then by name as people sort them), each with its kind's symbol. A link is listed
// as what it is, never expanded, so the tree never leads out of the folder.
class FolderRows final : public QSortFilterProxyModel {
public:
    explicit FolderRows(QFileSystemModel* files, QObject* parent) : QSortFilterProxyModel(parent), files_(files)
    {
        setSourceModel(files);
        setDynamicSortFilter(true);
        sort(0, Qt::AscendingOrder);
        for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(files, signal, this, [this] { kept_.clear(); });
        connect(files, &QAbstractItemModel::modelReset, this, [this] { kept_.clear(); });
    }

    bool isFolder(const QModelIndex& index) const
    {
        const auto source = mapToSource(index);
        return files_->isDir(source) && !files_->fileInfo(source).isSymLink();
    }

    QString filePath(const QModelIndex& index) const { return files_->filePath(mapToSource(index)); }

    bool hasChildren(const QModelIndex& parent) const override
    {
        return parent.isValid() && !isFolder(parent) ? false : QSortFilterProxyModel::hasChildren(parent);
    }
    bool canFetchMore(const QModelIndex& parent) const override
    {
        return parent.isValid() && !isFolder(parent) ? false : QSortFilterProxyModel::canFetchMore(parent);
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DecorationRole || index.column() != 0) return QSortFilterProxyModel::data(index, role);
        if (isFolder(index)) return symbolIcon("folder");
        return symbolIcon(WorkspaceFilesPanel::fileSymbol(files_->fileName(mapToSource(index)).toStdString()));
    }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        return before(left.parent(), left.row(), right.row());
    }

    // A level keeps its first 1000 entries in the panel's order.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const int count = files_->rowCount(parent);
        if (count <= rowsPerFolder) return true;
        auto& kept = kept_[parent];
        if (kept.size() != static_cast<std::size_t>(count)) {
            std::vector<int> order(static_cast<std::size_t>(count));
            for (int index = 0; index < count; ++index) order[static_cast<std::size_t>(index)] = index;
            std::ranges::sort(order, [&](int a, int b) { return before(parent, a, b); });
            kept.assign(static_cast<std::size_t>(count), false);
            for (int rank = 0; rank < rowsPerFolder; ++rank) kept[static_cast<std::size_t>(order[static_cast<std::size_t>(rank)])] = true;
        }
        return row < count && kept[static_cast<std::size_t>(row)];
    }

private:
    // Folders before files, then names as people sort them: case aside, runs of digits by value.
    bool before(const QModelIndex& parent, int left, int right) const
    {
        const auto a = files_->index(left, 0, parent);
        const auto b = files_->index(right, 0, parent);
        const bool folderA = files_->isDir(a) && !files_->fileInfo(a).isSymLink();
        const bool folderB = files_->isDir(b) && !files_->fileInfo(b).isSymLink();
        if (folderA != folderB) return folderA;
        return WorkspaceFilesPanel::namedBefore(files_->fileName(a), files_->fileName(b));
    }

    QFileSystemModel* files_;
    mutable std::map<QPersistentModelIndex, std::vector<bool>> kept_;
};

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

} // namespace

bool WorkspaceFilesPanel::namedBefore(const QString& left, const QString& right)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < left.size() && j < right.size()) {
        if (left[i].isDigit() && right[j].isDigit()) {
            // A run of digits counts by its value: leading zeros aside, the longer run is larger.
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < left.size() && left[endA].isDigit()) ++endA;
            while (endB < right.size() && right[endB].isDigit()) ++endB;
            qsizetype startA = i;
            qsizetype startB = j;
            while (startA + 1 < endA && left[startA] == u'0') ++startA;
            while (startB + 1 < endB && right[startB] == u'0') ++startB;
            const auto digitsA = QStringView(left).sliced(startA, endA - startA);
            const auto digitsB = QStringView(right).sliced(startB, endB - startB);
            if (digitsA.size() != digitsB.size()) return digitsA.size() < digitsB.size();
            if (const int order = digitsA.compare(digitsB); order != 0) return order < 0;
            i = endA;
            j = endB;
            continue;
        }
        const QChar a = left[i].toCaseFolded();
        const QChar b = right[j].toCaseFolded();
        if (a != b) return a < b;
        ++i;
        ++j;
    }
    if ((left.size() - i) != (right.size() - j)) return left.size() - i < right.size() - j;
    return left < right;
}

std::string WorkspaceFilesPanel::fileSymbol(const std::string& name)
{
    static const std::array<std::pair<std::vector<std::string_view>, std::string_view>, 6> symbols{{
        {{"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg", "avif", "heic"}, "photo"},
        {{"pdf"}, "doc.richtext"},
        {{"xlsx", "xlsm", "csv", "tsv", "xls", "numbers"}, "tablecells"},
        {{"pptx", "ppt", "key"}, "rectangle.on.rectangle"},
        {{"docx", "doc", "md", "markdown", "txt", "rtf", "pages"}, "doc.text"},
        {{"html", "htm", "js", "ts", "css", "py", "swift", "json"}, "chevron.left.forwardslash.chevron.right"},
    }};
    const std::string extension = QFileInfo(QString::fromStdString(name)).suffix().toLower().toStdString();
    for (const auto& [extensions, symbol] : symbols)
        if (std::ranges::find(extensions, extension) != extensions.end()) return std::string(symbol);
    return "doc";
}

std::optional<std::string> WorkspaceFilesPanel::validatedFile(const std::string& path, const std::string& root)
{
    std::error_code error;
    const auto realRoot = fs::canonical(root, error);
    if (error) return std::nullopt;
    // Links are resolved as far as the path exists; a missing file still names its place.
    const auto inside = [&realRoot](const fs::path& candidate, bool existing) -> std::optional<std::string> {
        std::error_code error;
        const auto real = fs::weakly_canonical(candidate, error);
        if (error) return std::nullopt;
        const auto relative = real.lexically_relative(realRoot);
        if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
        if (fs::exists(real, error) ? !fs::is_regular_file(real, error) : existing) return std::nullopt;
        return real.string();
    };
    // The run names its files from the folder's top ("/report.docx"): a leading slash is the folder's.
    const auto start = path.find_first_not_of('/');
    if (start == std::string::npos) return std::nullopt;
    const auto fromTop = realRoot / path.substr(start);
    if (auto found = inside(fromTop, true)) return found;
    // A full path of this computer is taken as well, while it stays inside the folder.
    if (const fs::path given(path); given.is_absolute())
        if (auto found = inside(given, true)) return found;
    // A file that is not there (any more): the preview says it was not found.
    return inside(fromTop, false);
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

    auto* files = new QFileSystemModel(tree_);
    files->setReadOnly(true);
    files->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QString rootPath = QString::fromStdString(*root_);
    const QModelIndex rootIndex = files->setRootPath(rootPath);
    auto* rows = new FolderRows(files, tree_);
    auto* view = new QTreeView(tree_);
    view->setObjectName(QStringLiteral("fileTree"));
    view->setModel(rows);
    view->setRootIndex(rows->mapFromSource(rootIndex));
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
    const auto showWhetherEmpty = [files, rows, view, empty] {
        const auto top = rows->mapToSource(view->rootIndex());
        empty->setVisible(!files->canFetchMore(top) && files->rowCount(top) == 0);
    };
    connect(files, &QFileSystemModel::directoryLoaded, empty, showWhetherEmpty);
    connect(files, &QAbstractItemModel::rowsInserted, empty, showWhetherEmpty);
    connect(files, &QAbstractItemModel::rowsRemoved, empty, showWhetherEmpty);
    connect(files, &QAbstractItemModel::modelReset, empty, showWhetherEmpty);

    // Either switch lists the folder anew, every folder collapsed.
    connect(hidden, &QCheckBox::toggled, this, [view, files](bool show) {
        view->collapseAll();
        files->setFilter(show ? QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden : QDir::AllEntries | QDir::NoDotAndDotDot);
    });
    connect(refresh, &QToolButton::clicked, this, [view, files, rows, rootPath] {
        view->collapseAll();
        files->setRootPath(QString());
        view->setRootIndex(rows->mapFromSource(files->setRootPath(rootPath)));
    });
    // A file row is a button: one click (or Return) shows the file.
    const auto choose = [this, rows, rootPath](const QModelIndex& index) {
        if (!index.isValid() || rows->isFolder(index)) return;
        std::error_code error;
        const auto entry = fs::weakly_canonical(rows->filePath(index).toStdString(), error);
        const auto top = fs::weakly_canonical(rootPath.toStdString(), error);
        const auto relative = entry.lexically_relative(top);
        model_.setShownFile(chatId_, "/" + relative.generic_string());
    };
    connect(view, &QTreeView::clicked, this, choose);
    connect(view, &QTreeView::activated, this, choose);
    connect(view, &QTreeView::customContextMenuRequested, this, [this, view, rows](const QPoint& point) {
        const auto index = view->indexAt(point);
        if (!index.isValid() || rows->isFolder(index)) return;
        const QString path = rows->filePath(index);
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
    const auto file = shown ? validatedFile(*shown, *root_) : std::nullopt;
    const auto modified = [](const std::string& path) {
        return QFileInfo(QString::fromStdString(path)).lastModified();
    };
    // The same file, not saved since: the preview stays as it is.
    if (file && preview_ && preview_->path() == *file && previewModified_ == modified(*file)) return;
    int sheet = 0;
    if (preview_) {
        // Another workbook, or this one saved anew, opens at the sheet that was on screen.
        sheet = preview_->sheet();
        stack_->removeWidget(preview_);
        preview_->deleteLater();
        preview_ = nullptr;
    }
    if (!file) {
        stack_->setCurrentWidget(tree_);
        return;
    }
    previewModified_ = modified(*file);
    preview_ = new FilePreviewPane(*file, [this] { model_.setShownFile(chatId_, std::nullopt); }, l10n_, this, sheet);
    stack_->addWidget(preview_);
    stack_->setCurrentWidget(preview_);
}

} // namespace Korvane
