// The sheet that picks a storage folder for a video.

#include "Korvane/Admin/Content/Videos/NativeVideoFolderPicker.h"

#include "Korvane/Admin/Content/Videos/VideoMedia.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "VideoLibraryText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane::Admin {

// Builds the sheet and starts the first listing at the initial folder. From then on a click on a
// row or on Retry goes through load, whose answer replaces the folder shown, and rebuild derives
// every widget's state from the members. Confirming only emits the folder and does not close the
// sheet.
NativeVideoFolderPicker::NativeVideoFolderPicker(NativeAdminModel& model, std::string initial, L10n& l10n,
                                                 QWidget* parent)
    : QDialog(parent), model_(model), initial_(std::move(initial)), l10n_(l10n)
{
    setObjectName(QStringLiteral("videoFolderPicker"));
    setWindowTitle(text("ADMIN.VIDEOS.WORKFLOW_START_TITLE"));
    resize(480, 420);
    auto* column = new QVBoxLayout(this);
    path_ = new QLabel(this);
    path_->setObjectName(QStringLiteral("folderPath"));
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    path_->setTextFormat(Qt::PlainText);
    column->addWidget(path_);
    progress_ = new QProgressBar(this);
    // An equal minimum and maximum make Qt show a moving busy bar, as a listing has no measurable
    // progress.
    progress_->setRange(0, 0);
    column->addWidget(progress_);
    errorLine_ = new QLabel(this);
    errorLine_->setObjectName(QStringLiteral("folderError"));
    errorLine_->setWordWrap(true);
    showInRed(errorLine_);
    column->addWidget(errorLine_);
    retry_ = new QPushButton(qt(l10n_.text("DOCUMENT_PREVIEW.RETRY")), this);
    retry_->setObjectName(QStringLiteral("folderRetry"));
    // Before the first successful listing current_ is empty, so Retry asks for the initial folder;
    // afterwards it asks for the folder last listed.
    connect(retry_, &QPushButton::clicked, this, [this] { load(current_.empty() ? initial_ : current_); });
    column->addWidget(retry_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("folderList"));
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The path is copied out of the item before load runs, because load rebuilds the list and
        // thereby deletes the clicked item.
        if (!loading_) load(item->data(Qt::UserRole).toString().toStdString());
    });
    column->addWidget(list_, 1);
    empty_ = new QLabel(text("ADMIN.VIDEOS.WORKFLOW_NO_SUBFOLDERS"), this);
    empty_->setObjectName(QStringLiteral("noSubfolders"));
    column->addWidget(empty_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(qt(l10n_.text("COMMON.CANCEL")), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    confirm_ = new QPushButton(text("ADMIN.VIDEOS.WORKFLOW_START"), this);
    confirm_->setObjectName(QStringLiteral("folderStart"));
    connect(confirm_, &QPushButton::clicked, this, [this] { Q_EMIT folderChosen(qt(current_)); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);
    // Connected after all widgets exist, since rebuild uses every one of them without a check. It
    // lets the confirm button follow the model when another operation starts or ends.
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeVideoFolderPicker::rebuild);
    rebuild();
    load(initial_);
}

QString NativeVideoFolderPicker::text(std::string_view key) const
{
    return qt(l10n_.text(key));
}

// Starts one listing; a call while another runs is ignored, so answers cannot overtake each other.
// The listed signal is emitted after success and failure alike.
void NativeVideoFolderPicker::load(const std::string& path)
{
    if (loading_) return;
    loading_ = true;
    error_.reset();
    rebuild();
    // The listing leaves the model's busy flag alone, but never runs beside another operation.
    const bool busy = model_.busy();
    inBackground([scope = model_.scope(), path, busy, guard = QPointer<NativeVideoFolderPicker>(this)] {
        auto listed = busy ? AdminResult<WorkflowFolders>(std::unexpected(unavailableFailure()))
                           : listWorkflowFolders(*scope, path);
        onMainThread(guard, [listed = std::move(listed)](NativeVideoFolderPicker& picker) {
            // Reset before rebuild, which would otherwise keep the list disabled and the bar
            // visible. A failed listing leaves the former folder, parent and rows in place and
            // sets only the error.
            picker.loading_ = false;
            if (listed) {
                picker.current_ = listed->current;
                picker.parent_ = listed->parent;
                picker.folders_ = listed->folders;
            } else {
                picker.error_ = userMessage(listed.error());
            }
            picker.rebuild();
            Q_EMIT picker.listed();
        });
    });
}

void NativeVideoFolderPicker::rebuild()
{
    path_->setText(qt(current_.empty() ? initial_ : current_));
    progress_->setVisible(loading_);
    errorLine_->setText(qt(error_.value_or("")));
    errorLine_->setVisible(error_.has_value());
    retry_->setVisible(error_.has_value());
    // The rows are made anew each time. Each keeps its full path in UserRole, apart from the text
    // shown, so the direction mark added to the parent's text never gets into a request.
    list_->clear();
    list_->setEnabled(!loading_);
    if (parent_) {
        // A path reads left to right in every language: the mark keeps a mirrored list from moving
        // its leading slash to the end.
        auto* up = new QListWidgetItem(symbolIcon("arrow.up", style()), QChar(0x200E) + qt(*parent_), list_);
        up->setData(Qt::UserRole, qt(*parent_));
    }
    for (const auto& [name, path] : folders_) {
        auto* row = new QListWidgetItem(symbolIcon("folder", style()), qt(name), list_);
        row->setData(Qt::UserRole, qt(path));
    }
    // Shown only for a finished, successful listing without subfolders; during loading or after an
    // error an empty list says nothing about the folder.
    empty_->setVisible(!loading_ && !error_ && folders_.empty());
    // Confirming needs a folder the backend has answered, so the initial path alone is not enough,
    // and it also waits for other operations of the model.
    confirm_->setEnabled(!loading_ && !error_ && !current_.empty() && !model_.busy());
}

} // namespace Korvane::Admin
