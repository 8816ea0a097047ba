// Qt's own file dialogs in the interface language, readable at their size, opening where a person looks.

#include "Korvane/Widgets/ReadableFileDialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace Korvane {

namespace {

QString& rememberedFolder()
{
    static QString folder;
    return folder;
}

// The file model's size, type and date columns written again in the default locale, which follows the
// interface language, and with the type names of the file dialog's own context.
class LocalisedFileColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() < 1 || index.column() > 3)
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        const QLocale locale;
        switch (index.column()) {
        case 1:
            return info.isDir() ? QString() : locale.formattedDataSize(info.size());
        case 2:
            if (info.isDir()) return QFileDialog::tr("Folder");
            return info.suffix().isEmpty() ? QFileDialog::tr("File") : QFileDialog::tr("%1 File").arg(info.suffix());
        default:
            return locale.toString(info.lastModified(), QLocale::ShortFormat);
        }
    }
};

void fitColumns(QTreeView& view)
{
    for (int column = 0; column < view.model()->columnCount(view.rootIndex()); ++column)
        view.resizeColumnToContents(column);
}

} // namespace

ReadableFileDialogs::ReadableFileDialogs(QApplication& application) : application_(application)
{
    application_.installEventFilter(this);
}

ReadableFileDialogs::~ReadableFileDialogs() { application_.removeEventFilter(this); }

QString ReadableFileDialogs::lastFolder() { return rememberedFolder(); }

bool ReadableFileDialogs::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* dialog = qobject_cast<QFileDialog*>(watched);
        if (dialog && !dialog->property("korvaneReadable").toBool()) {
            dialog->setProperty("korvaneReadable", true);
            adapt(*dialog);
        }
    }
    return QObject::eventFilter(watched, event);
}

void ReadableFileDialogs::adapt(QFileDialog& dialog)
{
    auto* files = dialog.findChild<QFileSystemModel*>();
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!files || !view) return; // the desktop's own dialog
    dialog.setProxyModel(new LocalisedFileColumns(&dialog));

    // The process's working folder is where it was started from, not a place anyone chose.
    if (dialog.fileMode() == QFileDialog::Directory && QDir(dialog.directory()) == QDir(QDir::currentPath())) {
        const QString last = rememberedFolder();
        dialog.setDirectory(!last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath());
    }
    QObject::connect(&dialog, &QFileDialog::filesSelected, &dialog, [&dialog](const QStringList& chosen) {
        if (dialog.fileMode() != QFileDialog::Directory || chosen.isEmpty()) return;
        rememberedFolder() = chosen.front();
    });

    dialog.resize(dialog.size().expandedTo(QSize(880, 540)));
    QObject::connect(files, &QFileSystemModel::directoryLoaded, view, [view] { fitColumns(*view); });
    fitColumns(*view);
}

} // namespace Korvane
