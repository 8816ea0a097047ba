// How the chat's folder is listed one level at a time for the files panel.

#include "Korvane/Inspector/FolderTreeModel.h"

#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QDir>
#include <QPalette>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace Korvane {

namespace {

constexpr int pathRole = Qt::UserRole + 1;
constexpr int kindRole = Qt::UserRole + 2;

bool isFolder(const QFileInfo& entry)
{
    return entry.isDir() && !entry.isSymLink();
}

} // namespace

bool FolderTreeModel::namedBefore(const QString& left, const QString& right)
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
    const std::string extension = QFileInfo(QString::fromStdString(name)).suffix().toLower().toStdString();
    for (const auto& [extensions, symbol] : symbols)
        if (std::ranges::find(extensions, extension) != extensions.end()) return std::string(symbol);
    return "doc";
}

std::vector<QFileInfo> FolderTreeModel::listing(const QString& folder, bool showHidden)
{
    QDir dir(folder);
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    if (showHidden) filters |= QDir::Hidden;
    const auto entries = dir.entryInfoList(filters, QDir::NoSort);
    std::vector<QFileInfo> sorted(entries.begin(), entries.end());
    std::ranges::sort(sorted, [](const QFileInfo& a, const QFileInfo& b) {
        if (isFolder(a) != isFolder(b)) return isFolder(a);
        return namedBefore(a.fileName(), b.fileName());
    });
    if (sorted.size() > static_cast<std::size_t>(rowsPerFolder)) sorted.resize(rowsPerFolder);
    return sorted;
}

FolderTreeModel::FolderTreeModel(QString root, QString emptyText, QObject* parent)
    : QStandardItemModel(parent), root_(std::move(root)), emptyText_(std::move(emptyText))
{
    reload();
}

void FolderTreeModel::setShowHidden(bool show)
{
    if (show == showHidden_) return;
    showHidden_ = show;
    reload();
}

void FolderTreeModel::reload()
{
    clear();
    fill(invisibleRootItem(), root_);
}

void FolderTreeModel::opened(const QModelIndex& index)
{
    auto* item = itemFromIndex(index);
    if (!item || kind(index) != Kind::folder) return;
    fill(item, path(index));
}

FolderTreeModel::Kind FolderTreeModel::kind(const QModelIndex& index) const
{
    return static_cast<Kind>(index.data(kindRole).toInt());
}

QString FolderTreeModel::path(const QModelIndex& index) const
{
    return index.data(pathRole).toString();
}

void FolderTreeModel::fill(QStandardItem* parent, const QString& folder)
{
    parent->removeRows(0, parent->rowCount());
    const auto entries = listing(folder, showHidden_);
    const bool top = parent == invisibleRootItem();
    // The top level says it is empty beside the tree; an opened folder says so in its place.
    if (entries.empty() && !top) {
        auto* empty = new QStandardItem(emptyText_);
        empty->setFlags(Qt::ItemIsEnabled);
        empty->setForeground(QApplication::palette().color(QPalette::PlaceholderText));
        empty->setData(static_cast<int>(Kind::empty), kindRole);
        parent->appendRow(empty);
        return;
    }
    for (const auto& entry : entries) {
        auto* item = new QStandardItem(entry.fileName());
        item->setEditable(false);
        item->setData(entry.filePath(), pathRole);
        if (isFolder(entry)) {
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
        parent->appendRow(item);
    }
}

} // namespace Korvane
