#pragma once

#include "Korvane/Knowledge/KnowledgeModel.h"
#include "Korvane/Learning/CourseModel.h"

#include "DesktopCore/HttpClient.h"

#include <functional>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;
class QToolButton;
class QVBoxLayout;
class QWebEngineProfile;
class QWebEngineView;

namespace Korvane {

class NativeContentMedia;
class KnowledgeTasksPane;
class L10n;
class TakenBadge;

// A personal note written or changed: title, text and tags; a comma commits a tag. Save stays off
// while the note breaks a limit, and the text stays as typed.
class NoteEditor : public QDialog {
    Q_OBJECT

public:
    NoteEditor(KnowledgeModel& model, std::optional<PersonalKnowledgeNote> note, L10n& l10n, QWidget* parent = nullptr);

    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* contentField() const { return content_; }
    QLineEdit* tagField() const { return tagInput_; }
    QPushButton* saveButton() const { return save_; }
    const std::vector<std::string>& tags() const { return tags_; }
    PersonalKnowledgeNote note() const;

private:
    void commitTags(bool all);
    void showTags();
    void refresh();
    void saveNote();

    KnowledgeModel& model_;
    L10n& l10n_;
    PersonalKnowledgeNote original_;
    std::vector<std::string> tags_;
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* content_ = nullptr;
    QLineEdit* tagInput_ = nullptr;
    QWidget* tagRow_ = nullptr;
    QLabel* length_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* delete_ = nullptr;
    bool saving_ = false;
};

// A central document's Markdown, fetched when the sheet opens.
class MarkdownSheet : public QDialog {
    Q_OBJECT

public:
    MarkdownSheet(KnowledgeModel& model, const KnowledgeEntry& entry, L10n& l10n, QWidget* parent = nullptr);
    QTextBrowser* browser() const { return browser_; }
    bool loaded() const { return loaded_; }

private:
    QLabel* title_ = nullptr;
    QTextBrowser* browser_ = nullptr;
    bool loaded_ = false;
};

// A web page or video in a private profile of its own: nothing stored, nothing downloaded.
class WebSheet : public QDialog {
    Q_OBJECT

public:
    WebSheet(const QString& title, const QUrl& address, L10n& l10n, QWidget* parent = nullptr);
    ~WebSheet() override;
    QWebEngineView* view() const { return view_; }

private:
    QWebEngineProfile* profile_ = nullptr;
    QWebEngineView* view_ = nullptr;
};

// The address an entry opens in a web sheet: a video's embedded player, else its https link.
std::optional<QUrl> webAddress(const KnowledgeEntry& entry);

// The knowledge hub: sections and views with their counts beside the list of the chosen view,
// search over every entry and note, pins, notes and their editor, and the sheets that open entries.
class KnowledgeScreen : public QWidget {
    Q_OBJECT

public:
    KnowledgeScreen(KnowledgeModel& model, L10n& l10n, QWidget* parent = nullptr);
    ~KnowledgeScreen() override;

    KnowledgeModel& model() const { return model_; }
    KnowledgeView view() const { return view_; }
    void showView(KnowledgeView view);
    QLineEdit* searchField() const { return search_; }
    QListWidget* sidebar() const { return sidebar_; }
    QListWidget* rows() const { return rows_; }
    // Opens an entry as its kind wants: Markdown, web or video sheet.
    void open(const KnowledgeEntry& entry);
    void openNote(std::optional<PersonalKnowledgeNote> note);
    QDialog* sheet() const { return sheet_; }
    // Where video files of the content system resolve; without one they show as unavailable.
    void setMedia(std::shared_ptr<NativeContentMedia> media) { media_ = std::move(media); }
    // How an opened course reads and saves the reader's progress; without them a course only shows
    // its skills.
    void setCourseServices(std::function<CourseServices()> services) { courseServices_ = std::move(services); }
    // The window's task badge, which the tasks view keeps at the number of open proposals.
    void setTaskBadge(TakenBadge* badge);
    // The tasks view, once it has been shown.
    KnowledgeTasksPane* tasksPane() const { return tasksPane_; }
    // The page the projects view shows in place of its rows (the cloud projects), made on first use.
    void setProjectsPage(std::function<QWidget*(QWidget* parent)> make) { makeProjectsPage_ = std::move(make); }
    QWidget* projectsPage() const { return projectsPage_; }

private:
    void refresh();
    void fillSidebar();
    void fillRows();
    void addEntryRow(const KnowledgeEntry& entry);
    void addNoteRow(const PersonalKnowledgeNote& note);
    void addHeading(const QString& text);
    QString text(std::string_view key) const;
    QString sectionTitle(KnowledgeSection section) const;

    KnowledgeModel& model_;
    L10n& l10n_;
    std::function<QWidget*(QWidget*)> makeProjectsPage_;
    QWidget* projectsPage_ = nullptr;
    KnowledgeView view_ = KnowledgeView::latest;
    bool viewChosen_ = false;
    QLineEdit* search_ = nullptr;
    QListWidget* sidebar_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* message_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QPushButton* newNote_ = nullptr;
    QListWidget* rows_ = nullptr;
    QPointer<QDialog> sheet_;
    // The cards' pictures share one client's connections.
    std::shared_ptr<DesktopCore::HttpClient> http_;
    std::shared_ptr<NativeContentMedia> media_;
    std::function<CourseServices()> courseServices_;
    QPointer<TakenBadge> taskBadge_;
    KnowledgeTasksPane* tasksPane_ = nullptr;
};

} // namespace Korvane
