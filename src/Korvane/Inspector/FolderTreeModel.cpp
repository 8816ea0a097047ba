// How the files panel's tree rows are made, one level at a time.

#include "Korvane/Inspector/FolderTreeModel.h"

#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QFileInfo>
#include <QPalette>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {

namespace {

// Rows that fill() makes for a folder or a file carry both roles; the empty and pending rows carry
// only the kind.
constexpr int pathRole = Qt::UserRole + 1;
constexpr int kindRole = Qt::UserRole + 2;

} // namespace

std::string FolderTreeModel::fileSymbol(const std::string& name)
{
    static const std::array<std::pair<std::vector<std::string_view>, std::string_view>, 6> symbols{{
        {{"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg", "avif", "heic"}, "photo"},
        {{"pdf"}, "doc.richtext"},
        {{"xlsx", "xlsm", "csv", "tsv", "xls", "numbers"}, "tablecells"},
        {{"pptx", "ppt", "key"}, "rectangle.on.rectangle"},
        {{"docx", "doc", "md", "markdown", "txt", "rtf", "pages"}, "doc.text"},
        {{"html", "htm", "js", "ts", "css", "py", "swift", "json"}, "chevron.left.forwardslash.chevron.right"},
    }};
    // Only what follows the last dot counts, in lower case: "plan.v2.XLSX" gives "xlsx" and so
    // "tablecells". A name without a dot gives an empty extension, which no list holds, and ends
    // at "doc".
    const std::string extension = QFileInfo(QString::fromStdString(name)).suffix().toLower().toStdString();
    for (const auto& [extensions, symbol] : symbols)
        if (std::ranges::find(extensions, extension) != extensions.end()) return std::string(symbol);
    return "doc";
}

FolderTreeModel::FolderTreeModel(FileTreeChildren top, QString emptyText, QObject* parent)
    : QStandardItemModel(parent), top_(std::move(top)), emptyText_(std::move(emptyText))
{
    reload();
}

void FolderTreeModel::setShowHidden(bool show)
{
    // A reload closes every opened folder, so setting the same value again must not cause one.
    if (show == top_.showHidden) return;
    top_.showHidden = show;
    reload();
}

void FolderTreeModel::reload()
{
    // clear() gives the model a new root item, so the root is asked for only afterwards. Indexes
    // and item pointers taken before this are no longer valid.
    clear();
    fill(invisibleRootItem(), top_);
}

void FolderTreeModel::opened(const QModelIndex& index)
{
    // The null check has to come first: an invalid index has no kind data, which kind() reads as
    // 0, and that is Kind::folder.
    auto* item = itemFromIndex(index);
    if (!item || kind(index) != Kind::folder) return;
    // Every level below the top has the same top folder, switch and `open` as the top.
    fill(item, top_.within(QFileInfo(path(index))));
}

void FolderTreeModel::choose(const QModelIndex& index) const
{
    if (kind(index) == Kind::file) top_.choose(QFileInfo(path(index)));
}

FolderTreeModel::Kind FolderTreeModel::kind(const QModelIndex& index) const
{
    return static_cast<Kind>(index.data(kindRole).toInt());
}

QString FolderTreeModel::path(const QModelIndex& index) const
{
    return index.data(pathRole).toString();
}

void FolderTreeModel::fill(QStandardItem* parent, const FileTreeChildren& level)
{
    // Drops the pending placeholder at the first opening and the earlier listing at later ones.
    // Folders opened further down go with it and come back with a placeholder of their own.
    parent->removeRows(0, parent->rowCount());
    // A folder that cannot be read also gives no entries, so once opened it shows the same line as
    // an empty one.
    const auto entries = level.entries();
    const bool top = parent == invisibleRootItem();
    // The top level says it is empty beside the tree; an opened folder says so in its place.
    if (entries.empty() && !top) {
        auto* empty = new QStandardItem(emptyText_);
        // Enabled but not selectable: the line is shown as text and cannot be picked.
        empty->setFlags(Qt::ItemIsEnabled);
        empty->setForeground(QApplication::palette().color(QPalette::PlaceholderText));
        empty->setData(static_cast<int>(Kind::empty), kindRole);
        parent->appendRow(empty);
        return;
    }
    for (const auto& entry : entries) {
        auto* item = new QStandardItem(entry.fileName());
        item->setEditable(false);
        // opened() and choose() rebuild their QFileInfo from this path alone.
        item->setData(entry.filePath(), pathRole);
        if (FileTreeChildren::isFolder(entry)) {
            item->setIcon(symbolIcon("folder"));
            item->setData(static_cast<int>(Kind::folder), kindRole);
            // Read when opened; until then one placeholder row gives it its disclosure arrow.
            auto* pending = new QStandardItem();
            pending->setFlags(Qt::NoItemFlags);
            pending->setData(static_cast<int>(Kind::pending), kindRole);
            item->appendRow(pending);
        } else {
            item->setIcon(symbolIcon(fileSymbol(entry.fileName().toStdString())));
            item->setData(static_cast<int>(Kind::file), kindRole);
        }
        // Appended last, so a folder row enters the model with its placeholder already beneath it.
        parent->appendRow(item);
    }
}

} // namespace Korvane
