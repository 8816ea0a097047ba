// The file manager's content, where the user's stored files and images are listed and acted on.

#pragma once

#include "Korvane/Files/FilesModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMimeData;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class DriveUploadSheet;
class DropHighlight;
class FileSortProxy;
class FilesStatusLine;
class FileTableModel;
class L10n;
class UnavailableView;
class UploadList;
class WorkspaceModel;

// A pending upload of stored files to a connected drive; each request is new, so its sheet is its own.
struct DriveUploadRequest {
    QUuid id;
    // In the order the caller gave them.
    std::vector<std::string> ids;
};

// The file manager's content, for the model its page owns: the user's documents or images with search, source filter
// and sort; uploads by button or drop with their progress; and per file preview, download, ZIP, rename, delete, expiry,
// processing again, summaries, dragging out and "use in a chat".
class FilesContent : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        SignedInContext context;
        // Where "use in a chat" hands files; none: the entry is not offered.
        WorkspaceModel* workspace = nullptr;
        FilesModel::Services services;
    };
    FilesContent(std::shared_ptr<FilesModel> model, Inputs inputs, L10n& l10n, QWidget* parent = nullptr);
    ~FilesContent() override;

    FilesModel& model() { return *model_; }
    QTableView* table() const { return table_; }
    // The context menu of these files, from their current records (the table shows it where the
    // pointer is); empty when none of them is listed any more.
    QMenu* contextMenu(const std::vector<std::string>& ids);
    std::vector<CloudFileItem> selectedItems() const;

    void useInChat(const std::vector<CloudFileItem>& items);
    // Asks before deleting these files; nothing while a longer operation runs, since the model would
    // drop the confirmed delete then and the question would promise what does not happen.
    void askToDelete(const std::vector<std::string>& ids);
    void askToRegenerate(const CloudFileItem& item);
    // Asks before switching the file's automatic expiry off (it has one) or on.
    void askToToggleAutoDelete(const CloudFileItem& item);
    void openItem(const CloudFileItem& item);
    // Opens a local copy in the program the desktop opens its kind with.
    void openWithDefaultApp(const CloudFileItem& item);
    // Gives up waiting for a drive's connector to sign in through the browser.
    void cancelDriveAuthorization();
    void rename(const CloudFileItem& item);
    void showSummary(const CloudFileItem& item);
    // What dragging these files out carries: their copies as text/uri-list, made only when the
    // receiver asks for them (CloudFileMimeData); none for no files.
    std::unique_ptr<QMimeData> dragData(const std::vector<CloudFileDrag>& drags);
    // Files go to a drive only in the documents view and when the user has a switched-on link.
    bool canUploadToDrive() const;
    // Opens the drive sheet for these files, or says that no drive is connected.
    void requestDriveUpload(const std::vector<std::string>& ids);
    // The request whose drive sheet is shown; closing the sheet clears it.
    const std::optional<DriveUploadRequest>& driveUpload() const { return driveUpload_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    void refresh();
    void chooseFiles();
    void downloadSelection();
    void download(const CloudFileItem& item);
    void downloadZip(const std::vector<std::string>& ids);
    void askDriveConsent();
    void presentDriveUpload();
    void confirm(const std::string& title, const std::string& message, const std::string& action, QMessageBox::ButtonRole role,
                 std::function<void()> then);

    Inputs inputs_;
    L10n& l10n_;
    // Shared with the page: a drive upload under way holds the model past it.
    std::shared_ptr<FilesModel> model_;
    FileTableModel* rows_;
    FileSortProxy* sorted_;
    QToolButton* documents_;
    QToolButton* images_;
    QLineEdit* search_;
    QPushButton* upload_;
    QToolButton* filter_;
    QPushButton* download_;
    QPushButton* driveButton_;
    QPushButton* delete_;
    QWidget* driveWaiting_;
    UploadList* uploads_;
    QStackedWidget* pages_;
    QTableView* table_;
    QWidget* noResults_;
    QLabel* noResultsTitle_;
    QLabel* noResultsHint_;
    QLabel* emptyTitle_;
    QLabel* emptyHint_;
    QPushButton* chooseFiles_;
    QLabel* status_;
    QLabel* loadingText_;
    UnavailableView* failed_;
    QLabel* emptySymbol_;
    QProgressBar* statusBusy_;
    QLabel* statusSymbol_;
    FilesStatusLine* statusLine_ = nullptr;
    DropHighlight* dropHighlight_;
    bool restoringSelection_ = false;
    std::optional<DriveUploadRequest> driveUpload_;
    QPointer<DriveUploadSheet> driveSheet_;
};

} // namespace Korvane
