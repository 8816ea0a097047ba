// How the project file picker pages through the library and marks the files that may be picked.

#include "Korvane/Projects/ProjectFilePicker.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Projects/ProjectRowDelegate.h"
#include "Korvane/Widgets/SectionHeader.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include "CloudProjectsParts.h"

namespace Korvane {

// Lists the library held by a NativeFileService in a dialog and hands the id of one chosen file to
// a callback. Showing the dialog requests the first page, and the service's changed signal makes
// refresh rebuild the rows and decide which of the other widgets are visible, so the service stays
// the single source of state. A click goes to pick, which checks the id against the library again
// before it calls the callback and closes. The guarded pointer to the service turns null if the
// service is destroyed first, and the methods then do nothing with it.
ProjectFilePicker::ProjectFilePicker(NativeFileService& files, std::vector<std::string> added,
                                     std::function<void(const std::string&)> choose, std::string category, L10n& l10n, QWidget* parent)
    : QDialog(parent)
    , files_(&files)
    , added_(std::move(added))
    , choose_(std::move(choose))
    , category_(std::move(category))
{
    setObjectName(QStringLiteral("projectFilePicker"));
    resize(560, 600);
    setMinimumSize(520, 520);
    setWindowTitle(local("PROJECTS.FILES.ADD"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sectionHeader(windowTitle(), this));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("projects.libraryFiles"));
    list_->setIconSize(QSize(20, 20));
    // A file still being processed shows its state under its name, in caption size and the secondary colour.
    list_->setItemDelegate(new ProjectRowDelegate(2, list_));
    list_->setResizeMode(QListView::Adjust);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { pick(item->data(Qt::UserRole).toString().toStdString()); });
    layout->addWidget(list_, 1);
    loading_ = new QProgressBar(this);
    // With minimum and maximum both 0 Qt draws a busy indicator, as the total is not known.
    loading_->setRange(0, 0);
    loading_->setTextVisible(false);
    loading_->setMaximumHeight(6);
    layout->addWidget(loading_);
    more_ = new QPushButton(qt(l10n.text("COMMON.LOAD_MORE")), this);
    more_->setObjectName(QStringLiteral("projects.libraryMore"));
    // Passing true continues the listing; Retry and every showing pass false to begin it again.
    connect(more_, &QPushButton::clicked, this, [this] {
        if (files_) files_->loadLibrary(category_, true);
    });
    layout->addWidget(more_, 0, Qt::AlignLeading);
    empty_ = secondary(qt(l10n.text("COMMON.NO_RESULTS")), this);
    layout->addWidget(empty_);
    error_ = errorLabel(this);
    layout->addWidget(error_);
    retry_ = new QPushButton(qt(l10n.text("DOCUMENT_PREVIEW.RETRY")), this);
    connect(retry_, &QPushButton::clicked, this, [this] {
        if (files_) files_->loadLibrary(category_, false);
    });
    layout->addWidget(retry_, 0, Qt::AlignLeading);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(qt(l10n.text("COMMON.CANCEL")), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // The direct refresh that follows shows what the service already holds, without waiting for
    // its next change.
    connect(&files, &NativeFileService::changed, this, &ProjectFilePicker::refresh);
    refresh();
}

void ProjectFilePicker::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Every appearance starts again from the first page.
    if (files_) files_->loadLibrary(category_, false);
}

void ProjectFilePicker::pick(const std::string& fileId)
{
    if (!files_) return;
    const auto& library = files_->library();
    const auto found = std::ranges::find(library, fileId, &NativeLibraryFile::id);
    // The id can come from a caller or from a row drawn before the library changed, so it is
    // looked up afresh. An unknown, unprocessed or already added file leaves the dialog open.
    if (found == library.end() || found->status != "afgerond" || std::ranges::find(added_, fileId) != added_.end()) return;
    // The callback runs before accept, so the choice has been delivered by the time the dialog
    // reports that it was accepted.
    if (choose_) choose_(fileId);
    accept();
}

void ProjectFilePicker::refresh()
{
    list_->clear();
    if (!files_) return;
    for (const auto& file : files_->library()) {
        const bool added = std::ranges::find(added_, file.id) != added_.end();
        const bool ready = file.status == "afgerond";
        auto* item = new QListWidgetItem(symbolIcon(added ? "checkmark.circle.fill" : "doc"),
                                         qt(file.name) + (ready ? QString() : QStringLiteral("\n") + qt(file.status)), list_);
        item->setData(Qt::UserRole, qt(file.id));
        // Without flags the row is disabled and cannot be selected; pick refuses the same two
        // cases by itself.
        if (added || !ready) item->setFlags(Qt::NoItemFlags);
    }
    const bool loading = files_->loadingLibrary();
    const auto& error = files_->error();
    loading_->setVisible(loading);
    more_->setVisible(!loading && files_->hasMore());
    // The empty text waits until nothing is loading, no page is left and no error stands, so a
    // failed load does not read as a library without files.
    empty_->setVisible(!loading && !files_->hasMore() && files_->library().empty() && !error);
    error_->setVisible(error.has_value());
    error_->setText(qt(error.value_or("")));
    retry_->setVisible(error.has_value());
}

} // namespace Korvane
