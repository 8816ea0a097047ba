// The sheet that shows one account as far as the backend lets the administrator see it.

#pragma once

#include "Korvane/Admin/Accounts/AdminAccounts.h"
#include "Korvane/Admin/Shell/AdminSheets.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Messages/FilePreviewDialog.h"

#include <QPointer>

#include <functional>

#include <optional>
#include <vector>

namespace Korvane {

class L10n;
class NativeFileService;
}

namespace Korvane::Admin {

// One account as far as the backend lets the administrator see it, in a sheet: the page picker of
// the allowed pages (learning progress, chats, files), the copy-id button, the records with a
// "Load more" while pages follow, and for a chat a sheet of its messages, oldest first.
class NativeAccountInspectionView : public AdminSheet {
    Q_OBJECT

public:
    NativeAccountInspectionView(NativeAdminModel& model, AdminAccount account, std::optional<AccountInspection::Record> chat, L10n& l10n,
                           QWidget* parent = nullptr);

    AccountInspection& inspection() const { return *inspection_; }
    QComboBox* pagePicker() const { return picker_; }
    // The sheet of the chat last opened from this one.
    NativeAccountInspectionView* chatSheet() const { return chatSheet_; }
    QMessageBox* deleteConfirmation() const { return confirmation_; }
    void openChat(const AccountInspection::Record& chat);
    // The file service that previews the account's files; none: files cannot be opened.
    void setFileService(NativeFileService* files);
    // Makes the file service once the inspection knows what may be seen and the right still holds;
    // after a refused start there is none, so no file can be opened.
    void setFileServiceFactory(std::function<NativeFileService*(QObject*)> factory) { makeFiles_ = std::move(factory); }
    NativeFileService* fileService() const { return files_; }
    FilePreviewDialog* preview() const { return preview_; }
    ~NativeAccountInspectionView() override;
    void askDeleteFile(const AccountInspection::Record& file);
    // Puts the account's id alone on the clipboard as plain text.
    void copyAccountID();
    // Refused while a page, a file opening, a deletion or a preview runs.
    void reject() override;
    // A progress record's steps: its "nodes" when that is a list of records only, else none.
    static std::vector<const Korvane::Record*> progressSteps(const Korvane::Record& data);

private:
    void rebuild();
    bool busy() const;
    QWidget* row(const AccountInspection::Record& record, QWidget* parent);
    QString text(std::string_view key) const;
    QString countsText(long long completed, long long total) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    AccountInspection* inspection_ = nullptr;
    QComboBox* picker_ = nullptr;
    QWidget* copy_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPointer<NativeAccountInspectionView> chatSheet_;
    QMessageBox* confirmation_ = nullptr;
    bool rebuildQueued_ = false;
    QPointer<NativeFileService> files_;
    std::function<NativeFileService*(QObject*)> makeFiles_;
    QPointer<FilePreviewDialog> preview_;
};

} // namespace Korvane::Admin
