// The console's news screen and the sheet that edits one news item.

#pragma once

#include "Korvane/Admin/Content/News/NewsAdmin.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QPointer>

#include <optional>
#include <string>
#include <vector>

namespace Korvane {
class MarkdownView;
}

namespace Korvane::Admin {

// The editor of one news item (none: a new one): the text fields, category, date, tags, audience,
// picture, link and status. Save stores through `saveNews` as one guarded admin operation and
// closes; a refusal shows in the editor with every value kept.
class NewsEditor : public QDialog {
    Q_OBJECT

public:
    NewsEditor(NativeAdminModel& model, std::optional<AdminManagedRecord> record, std::shared_ptr<CloudBackend::Storage> storage,
               L10n& l10n, QWidget* parent = nullptr);
    // The payload the fields hold now.
    Record payload() const;
    void save();
    // Prepares the chosen picture's bytes, stores it as a public picture titled with the item's title
    // and picks it; a failure shows in the editor with every value kept.
    void uploadPicture(const QByteArray& bytes);
    // Asks the backend for the eight texts in the other languages; each answered text replaces
    // that language's text, the others stay.
    void translate();
    // The language the translation fields show and write.
    void showTranslation(const std::string& language);
    bool dirty() const { return dirty_; }
    QMessageBox* unsavedQuestion() const { return unsaved_; }
    // Cancel, Escape and the window's close: refused while busy, asked first with unsaved changes.
    void reject() override;

private:
    void edited();
    void refresh();
    void loadPreview();
    // Loads the pictures and videos, then fills the form from the item (the retry runs it too).
    void load();
    void loadFailed(const QString& message);
    void fill();
    void choosePicture();
    QString text(std::string_view key) const;
    void build();
    void syncLink();
    void showError(const QString& message);
    void buildTranslations(QVBoxLayout* stack);

    NativeAdminModel& model_;
    std::optional<AdminManagedRecord> record_;
    std::shared_ptr<CloudBackend::Storage> storage_;
    L10n& l10n_;
    Record initial_;
    std::string id_;
    std::vector<std::pair<std::string, QWidget*>> texts_;
    QLineEdit* order_ = nullptr;
    QComboBox* category_ = nullptr;
    QDateEdit* date_ = nullptr;
    QLineEdit* tags_ = nullptr;
    QCheckBox* staff_ = nullptr;
    QCheckBox* pupils_ = nullptr;
    QCheckBox* admins_ = nullptr;
    QComboBox* picture_ = nullptr;
    QComboBox* linkType_ = nullptr;
    QComboBox* video_ = nullptr;
    QComboBox* status_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* upload_ = nullptr;
    // Language → field → text, as saved under "translations".
    DesktopCore::AnyValue::Map translations_;
    std::string translationLanguage_;
    bool showingTranslation_ = false;
    QComboBox* languages_ = nullptr;
    std::vector<std::pair<std::string, QWidget*>> translationTexts_;
    QMessageBox* unsaved_ = nullptr;
    MarkdownView* preview_ = nullptr;
    QLabel* previewImage_ = nullptr;
    QLabel* previewError_ = nullptr;
    QPushButton* previewRetry_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QWidget* sections_ = nullptr;
    QGroupBox* itemSection_ = nullptr;
    QGroupBox* pictureSection_ = nullptr;
    QGroupBox* audienceSection_ = nullptr;
    QGroupBox* translationSection_ = nullptr;
    QProgressBar* progress_ = nullptr;
    // The pictures and videos an item may point to.
    std::vector<AdminManagedRecord> pictures_;
    std::vector<AdminManagedRecord> videos_;
    int previewRevision_ = 0;
    // From creation until the first load ends, and while a picture uploads.
    bool loading_ = true;
    bool dirty_ = false;
    bool filled_ = false;
};

// The console's news list (route `nieuws`): search, add, one row per live item with its status
// and mailing state, an actions menu (status change, test and final mailing, delete) behind a
// confirmation, kept current by the live listener.
class NewsAdminScreen : public QWidget {
    Q_OBJECT

public:
    // Starts a chat with the assistant it is given and reports whether it did; the screen does not
    // use the answer.
    using StartChat = std::function<void(NativeAssistant, std::function<void(bool)>)>;

    // `canStart` false (a host without chats) keeps the create-with-AI entry off.
    NewsAdminScreen(NativeAdminModel& model, std::shared_ptr<CloudBackend::Storage> storage, L10n& l10n, StartChat onStart,
                    bool canStart, QWidget* parent = nullptr);

    void load();
    const std::vector<AdminManagedRecord>& records() const { return records_; }
    // Opens the editor for a listed item (none: a new one); the list reloads when it closes.
    NewsEditor* openEditor(std::optional<AdminManagedRecord> record);
    // Carries out a confirmed row action ("publish", "draft", "testen", "verzenden", "linkedin",
    // "delete"); a failure shows in the error line.
    void runAction(const AdminManagedRecord& record, const std::string& action);
    // Fetches the news-writing assistant and hands it to the host; a failure shows in the error line.
    void startWithAi();
    // The question of the action asked for last (none before the first).
    QMessageBox* confirmation() const { return confirmation_; }

Q_SIGNALS:
    void listChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString text(std::string_view key) const;
    void rebuild();
    void confirm(const AdminManagedRecord& record, const std::string& action);
    void setLoadError(std::optional<std::string> message);

    NativeAdminModel& model_;
    std::shared_ptr<CloudBackend::Storage> storage_;
    L10n& l10n_;
    StartChat onStart_;
    bool canStart_ = false;
    std::vector<AdminManagedRecord> records_;
    std::optional<CloudBackend::ListenerRegistration> listener_;
    std::optional<std::string> loadError_;
    // Until a load ends; a screen shown while the model is busy keeps its progress row.
    bool loading_ = true;
    QLineEdit* search_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* createWithAi_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* errorLine_ = nullptr;
    QListWidget* list_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

// Registers the news list as the console's screen for `nieuws`.
void registerNewsAdministration(AdminConsoleDestination& console);

} // namespace Korvane::Admin
