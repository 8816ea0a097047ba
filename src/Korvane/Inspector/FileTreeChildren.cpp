// How one level of the files panel's tree lists its folder and names a chosen file.

#include "Korvane/Inspector/FileTreeChildren.h"

#include <QDir>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace Korvane {

namespace fs = std::filesystem;

// Lists one folder level, folders first and names in natural order, and reports a chosen file by
// its path below the root. within() hands root, showHidden and the callback on to the next level,
// so files at any depth are measured against the same top. A link to a folder does not count as a
// folder here and sorts among the files.
bool FileTreeChildren::isFolder(const QFileInfo& entry)
{
    return entry.isDir() && !entry.isSymLink();
}

// Compares digit runs by value and other characters without regard to case: "img2" comes before
// "img10", since one digit is fewer than two.
bool FileTreeChildren::namedBefore(const QString& left, const QString& right)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < left.size() && j < right.size()) {
        if (left[i].isDigit() && right[j].isDigit()) {
            // A run of digits counts by its value: leading zeros aside, the longer run is larger.
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < left.size() && left[endA].isDigit())
                ++endA;
            while (endB < right.size() && right[endB].isDigit())
                ++endB;
            qsizetype startA = i;
            qsizetype startB = j;
            // Stops at the last digit, so "000" becomes "0" and not an empty run.
            while (startA + 1 < endA && left[startA] == u'0')
                ++startA;
            while (startB + 1 < endB && right[startB] == u'0')
                ++startB;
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
    // Names equal so far, such as "a02" and "a2", still need a fixed order, or their rows could
    // swap between listings.
    return left < right;
}

std::vector<QFileInfo> FileTreeChildren::entries() const
{
    QDir dir(directory.toLocalFile());
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    if (showHidden) filters |= QDir::Hidden;
    const auto listed = dir.entryInfoList(filters, QDir::NoSort);
    std::vector<QFileInfo> sorted(listed.begin(), listed.end());
    std::ranges::sort(sorted, [](const QFileInfo& a, const QFileInfo& b) {
        if (isFolder(a) != isFolder(b)) return isFolder(a);
        return namedBefore(a.fileName(), b.fileName());
    });
    // Cut only after sorting, so the rows kept are the first in order.
    if (sorted.size() > static_cast<std::size_t>(rowsPerLevel)) sorted.resize(rowsPerLevel);
    return sorted;
}

FileTreeChildren FileTreeChildren::within(const QFileInfo& folder) const
{
    return {QUrl::fromLocalFile(folder.filePath()), root, showHidden, open};
}

void FileTreeChildren::choose(const QFileInfo& file) const
{
    if (!open) return;
    std::error_code error;
    const std::string entry = fs::weakly_canonical(file.filePath().toStdString(), error).string();
    if (error) return;
    // The root is resolved like the entry; otherwise a root reached through a link would match
    // none of its own files.
    const std::string top = fs::weakly_canonical(root.toLocalFile().toStdString(), error).string();
    if (error) return;
    // A link whose target lies outside the folder names no file in it: such a row opens nothing.
    const bool inside =
        entry.size() > top.size() && entry.starts_with(top) && (top.ends_with('/') || entry[top.size()] == '/');
    if (!inside) return;
    // With the root "/chat", "/chat/a/b.txt" is passed on as "/a/b.txt", while "/chat2/b.txt" was
    // refused because "2" follows the prefix.
    open(entry.substr(top.size()));
}

} // namespace Korvane
