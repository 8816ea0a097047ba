// The modal folder dialog behind the folder commands.

#include "Korvane/Workspace/FolderChooser.h"

#include "Korvane/Localisation/L10n.h"

#include <QFileDialog>
#include <QPointer>

#include <utility>

namespace Korvane {

std::optional<std::filesystem::path> chooseFolder(QWidget* parent, const L10n& l10n,
                                                  const std::optional<std::string>& start, std::string_view confirmKey)
{
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (start) dialog.setDirectory(QString::fromStdString(*start));
    auto confirm = QString::fromStdString(l10n.text(confirmKey));
    // Only the single character U+2026 is removed, so "Add…" becomes "Add", while three separate
    // dots would stay. Trimming comes afterwards because it also takes the space left in front of
    // a removed ellipsis.
    confirm.remove(QChar(0x2026));
    dialog.setLabelText(QFileDialog::Accept, confirm.trimmed());
    // The second test guards constFirst below, which needs a list that isn't empty.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().constFirst().toStdString());
}

WorkspaceFolders::Chooser folderChooser(QWidget* parent, const L10n& l10n, std::string confirmKey)
{
    // The closure owns its copy of the key but holds l10n by reference, so l10n must outlive the
    // returned chooser.
    return [guard = QPointer<QWidget>(parent), &l10n, confirmKey = std::move(confirmKey)](
               const std::optional<std::string>& start) { return chooseFolder(guard.data(), l10n, start, confirmKey); };
}

} // namespace Korvane
