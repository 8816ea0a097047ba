// The knowledge hub's content: sections and views with their counts, the chosen view's list, search, pins and notes.

#pragma once

#include "Korvane/Knowledge/KnowledgeSheet.h"
#include "Korvane/Knowledge/CourseModel.h"
#include "Korvane/Knowledge/MediaCard.h"
#include "Korvane/Knowledge/KnowledgeModel.h"
#include "Korvane/Widgets/SegmentedPicker.h"

#include "DesktopCore/HttpClient.h"

#include <functional>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>
#include <QWidget>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QBoxLayout;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTextBrowser;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class NativeContentMedia;
class KnowledgeNoticeBanner;
class KnowledgeTasksPane;
class L10n;
class NativeProjectsModel;
class WorkspaceModel;
class NativeTakenBadge;

// The knowledge hub: sections and views with their counts beside the list of the chosen view,
// search over every entry and note, pins, notes and their editor, and the sheets that open entries.
class KnowledgeContent : public QWidget {
    Q_OBJECT

public:
    KnowledgeContent(KnowledgeModel& model, L10n& l10n, QWidget* parent = nullptr);
    ~KnowledgeContent() override;

    KnowledgeModel& model() const { return model_; }
    KnowledgeView view() const { return view_; }
    // The news item the news view is to scroll to.
    const std::optional<std::string>& scrollTarget() const { return scrollTarget_; }
    void showView(KnowledgeView view);
    QLineEdit* searchField() const { return search_; }
    QListWidget* sidebar() const { return sidebar_; }
    QListWidget* rows() const { return rows_; }
    // Opens an entry as its kind wants: Markdown, web or video sheet.
    void open(const KnowledgeEntry& entry);
    // The primary action of an entry list: opens the entry of the first key among all loaded
    // entries; nothing for no key or an unknown one.
    void openSelection(const std::vector<std::string>& keys);
    // Reads a note in the Markdown sheet.
    void openNote(const PersonalKnowledgeNote& note);
    // The note editor on a note; none: a new one.
    void editNote(std::optional<PersonalKnowledgeNote> note);
    // The sheet shown, none once it closed.
    const std::optional<KnowledgeSheet>& sheet() const { return sheet_; }
    // Shows the sheet of its case; a shown sheet of the same id stays as it is, one of another id
    // gives way to it; none closes the shown one.
    void setSheet(std::optional<KnowledgeSheet> sheet);
    // The dialog of a sheet's case: note editor, Markdown reader, video, web page or course.
    QDialog* sheetContent(const KnowledgeSheet& sheet);
    // The Markdown sheet's text: with an entry its published document through the model, whose
    // failure is passed on; else a note's own text, with no call; else the empty text.
    void sheetMarkdown(const std::optional<KnowledgeEntry>& entry, const std::optional<PersonalKnowledgeNote>& note,
                       std::function<void(std::expected<std::string, std::string>)> done);
    // Runs the action on the main thread after the current event, with this view; not at all once
    // the view is gone.
    void startTask(std::function<void(KnowledgeContent&)> action);
    QDialog* sheetDialog() const { return sheetDialog_; }
    // Where the content system's pictures and video files resolve: the account's inspiration feed's
    // resolver, unless one was set in its place.
    std::shared_ptr<NativeContentMedia> media() const;
    void setMedia(std::shared_ptr<NativeContentMedia> media) { media_ = std::move(media); }
    // How an opened course reads and saves the reader's progress; without them a course only shows
    // its skills.
    void setCourseServices(std::function<CourseServices()> services) { courseServices_ = std::move(services); }
    // The window's task badge, which the tasks view keeps at the number of open proposals.
    void setTaskBadge(NativeTakenBadge* badge);
    // The tasks view, once it has been shown.
    KnowledgeTasksPane* tasksPane() const { return tasksPane_; }
    // The page the projects view shows in place of its rows (the cloud projects), made on first use.
    // `reload` is the page's own refresh, for the hub's refresh action; without it the projects model reloads.
    void setProjectsPage(std::function<QWidget*(QWidget* parent)> make, std::function<void(QWidget* page)> reload = {})
    {
        makeProjectsPage_ = std::move(make);
        reloadProjectsPage_ = std::move(reload);
    }
    QWidget* projectsPage() const { return projectsPage_; }
    // A news item's card as the news place shows it; with it the news view shows cards, not rows.
    using NewsCardMaker = std::function<QWidget*(const NativeContentItem& item, bool imageLeading, QWidget* parent)>;
    void setNewsCards(NewsCardMaker make) { makeNewsCard_ = std::move(make); }
    // The news view's cards, made on first use.
    QScrollArea* newsPage() const { return newsPage_; }
    // The cards of the new, videos and courses views, made on first use.
    QScrollArea* mediaPage() const { return mediaPage_; }
    // One card, the grid of cards the new, videos and courses views show, and the featured video.
    MediaCard* mediaCard(const KnowledgeEntry& entry, QWidget* parent);
    MediaCards* mediaCards(std::vector<KnowledgeEntry> entries, QWidget* parent);
    LatestVideoRow* latestVideoRow(const KnowledgeEntry& entry, QWidget* parent);
    // Follows a link of the web application (a path without a scheme) in the window; false when
    // nothing opened it.
    void setWebAppPathOpener(std::function<void(std::string_view path)> open) { openWebAppPath_ = std::move(open); }
    // Offline the projects view is not offered.
    void setOfflineMode(bool offline);
    // The window an assistant entry starts its chat in, and a template entry its new chat.
    void setWorkspace(WorkspaceModel* workspace, FlamelinkStore::DatabaseProvider databases);
    // The window's cloud projects, which the projects view's refresh reloads.
    void setProjectsModel(NativeProjectsModel* projects);
    // The views the sidebar offers for a section, in order.
    std::vector<KnowledgeView> offeredViews(KnowledgeSection section) const;
    // Offline the projects view is not offered; every other view is.
    bool isViewOffered(KnowledgeView view) const;
    // The sidebar's selection: the view shown. Choosing a view shows it and clears the search term;
    // choosing nothing changes nothing.
    KnowledgeView sidebarSelection() const { return view_; }
    void setSidebarSelection(std::optional<KnowledgeView> view);
    // The filter bar above the notes: their tag and sort pickers and the result count.
    QWidget* filterBar() const { return filters_; }
    // The news view's category picker, the first row of its column, and its title beside it; none
    // before the news view was first shown.
    SegmentedPicker* categoryPicker() const { return category_; }
    QLabel* categoryTitle() const { return categoryTitle_; }
    // The videos view's category picker and its title, the first row of the media frame; none in
    // another view or without categories.
    SegmentedPicker* videoCategoryPicker() const { return videoCategoryPicker_; }
    QLabel* videoCategoryTitle() const { return videoCategoryTitle_; }
    // "DOCUMENTATIE.TABS." and the category in upper case when translated, else the category.
    QString videoCategoryLabel(const std::string& category) const;
    // The line between the notes' filter bar and their list, shown with the bar.
    QFrame* filterDivider() const { return filterDivider_; }
    QComboBox* noteTagPicker() const { return noteTagBox_; }
    QComboBox* noteSortPicker() const { return noteSortBox_; }
    QLabel* noteTagTitle() const { return noteTagTitle_; }
    QLabel* noteSortTitle() const { return noteSortTitle_; }
    QLabel* resultCount() const { return resultCount_; }
    // Asks before a note is deleted; the dialog while it asks.
    void askDeleteNote(const PersonalKnowledgeNote& note);
    // The dialog's Delete: the note it was shown for goes.
    void confirmDelete(const PersonalKnowledgeNote& note);
    // The new-note button of the notes view: the editor for an empty, manually written note.
    void addNote();
    QMessageBox* deleteConfirmation() const { return confirm_; }
    // The alert a failed operation shows until it is closed.
    QMessageBox* errorAlert() const { return alert_; }
    QToolButton* refreshButton() const { return refresh_; }
    // The refresh button's action: the tasks view reloads the tasks, the projects view the cloud
    // projects, every other view the whole hub.
    void refresh();
    QPushButton* newNoteButton() const { return newNote_; }

private:
    // Draws the content again from the model and the view state.
    void redraw();
    // A search term with more than spaces and tabs shows the search results in place of the view.
    bool searching() const;
    // The banner follows the model's notice; a text it starts to show goes 4 seconds later.
    void showNotice();
    void chooseInitialView();
    KnowledgeView fallbackView() const;
    // The sidebar: one section per section of the tenant's list.
    void viewSections();
    // A section's header and a row per offered view, with its count once the model has loaded.
    void viewSection(KnowledgeSection section);
    void fillRows();
    // The results of the search term: the notes, then each section's entries, or the empty state.
    void searchList();
    // A document, assistant, template or link view: its source's load error, its rows or the empty row.
    void entryList(const std::vector<KnowledgeEntry>& entries);
    // The videos or courses of the selected view; the videos only of the chosen category.
    std::vector<KnowledgeEntry> viewEntries() const;
    // The notes view: the tag list of all notes and the notes the chosen tag and sort show.
    void notesView();
    // The notes view: the filter bar with the tag list's pickers and the shown notes' count, the
    // divider and the list of the shown notes.
    void notesList(const std::vector<std::pair<QString, int>>& tags, const std::vector<PersonalKnowledgeNote>& shown);
    // The pinned entries, then the three most recently changed notes.
    void overviewList();
    // The entry belongs to the chosen news category (all when none is chosen).
    bool matchesNewsCategory(const KnowledgeEntry& entry) const;
    // The news view's scroll area around its column, and the scroll to an opened item.
    void newsScroll(const std::vector<KnowledgeEntry>& items);
    // The column inside it: 18 between its parts, at most 920 wide, 20 on every side, centred.
    QWidget* newsColumn(const std::vector<KnowledgeEntry>& items);
    // The category picker, then the news cards, or the empty state below the picker.
    void newsList(const std::vector<KnowledgeEntry>& items, QBoxLayout& column, QWidget* parent);
    // Each department of the school with its entries.
    void departmentsList();
    // The new view in its scrolled column, 18 between its parts and 20 on every side.
    void newViewFrame();
    // The latest video, more new videos, or the empty state.
    void newViewContent(QBoxLayout& column, QWidget* canvas);
    // The videos or courses view in its scrolled column, 16 between its parts and 20 on every side.
    void mediaFrame(const std::vector<KnowledgeEntry>& entries);
    // The videos' category picker, the card grid, or its empty state.
    void mediaGrid(const std::vector<KnowledgeEntry>& entries, QBoxLayout& column, QWidget* canvas);
    // The videos' categories as a titled picker, or none when no entry has one.
    QWidget* videoCategoryRow(QWidget* parent);
    void showMediaPage(QWidget* canvas);
    KnowledgeCardActions cardActions();
    // A documentation entry of link type "sidebar": its address on the desktop, a path in the window.
    void openSidebarLink(const KnowledgeEntry& entry);
    // A documentation entry of link type "video": its video document, read off the main thread, in the video sheet.
    void openVideo(const KnowledgeEntry& entry);
    void addEntryRow(const KnowledgeEntry& entry, const QString& context = {});
    // The row of a note: its card with the edit and delete buttons, and its menu.
    void noteCard(const PersonalKnowledgeNote& note);
    // Open, edit and delete, as the row's context menu.
    void noteMenu(QWidget& row, const PersonalKnowledgeNote& note);
    void addHeading(const QString& text);
    void emptyRow(const QString& title, std::string_view symbol = "tray");
    void addNotice(const QString& text, const QString& retry = {}, std::function<void()> action = {});
    void showError();
    bool busy() const;
    QString text(std::string_view key) const;

    KnowledgeModel& model_;
    L10n& l10n_;
    std::function<QWidget*(QWidget*)> makeProjectsPage_;
    std::function<void(QWidget*)> reloadProjectsPage_;
    QWidget* projectsPage_ = nullptr;
    NewsCardMaker makeNewsCard_;
    QScrollArea* newsPage_ = nullptr;
    QScrollArea* mediaPage_ = nullptr;
    std::function<void(std::string_view)> openWebAppPath_;
    // The news item an opened news entry scrolls the news view to, once.
    std::optional<std::string> scrollTarget_;
    // The target changed while the news view was shown: the news view scrolls to it once.
    bool scrollPending_ = false;
    QPointer<NativeProjectsModel> projects_;
    QPointer<WorkspaceModel> workspace_;
    FlamelinkStore::DatabaseProvider databases_;
    KnowledgeView view_ = KnowledgeView::latest;
    bool started_ = false;
    bool offline_ = false;
    std::string videoCategory_;
    std::string newsCategory_;
    std::string noteTag_;
    std::string noteSort_ = "updated";
    std::size_t noteCount_ = 0;
    QWidget* filters_ = nullptr;
    QPointer<SegmentedPicker> category_;
    QPointer<QLabel> categoryTitle_;
    QPointer<SegmentedPicker> videoCategoryPicker_;
    QPointer<QLabel> videoCategoryTitle_;
    QFrame* filterDivider_ = nullptr;
    QLabel* noteTagTitle_ = nullptr;
    QLabel* noteSortTitle_ = nullptr;
    QComboBox* noteTagBox_ = nullptr;
    QComboBox* noteSortBox_ = nullptr;
    QLabel* resultCount_ = nullptr;
    QPointer<QMessageBox> confirm_;
    QPointer<QMessageBox> alert_;
    QLineEdit* search_ = nullptr;
    QListWidget* sidebar_ = nullptr;
    QLabel* heading_ = nullptr;
    KnowledgeNoticeBanner* message_ = nullptr;
    // The notice the banner shows and waits out; none while it shows nothing.
    std::optional<std::string> noticeShown_;
    QProgressBar* loading_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QPushButton* newNote_ = nullptr;
    QListWidget* rows_ = nullptr;
    std::optional<KnowledgeSheet> sheet_;
    QPointer<QDialog> sheetDialog_;
    // Counts the openings, so that a video document read for an earlier one opens nothing.
    std::uint64_t videoRequest_ = 0;
    // The cards' pictures share one client's connections.
    std::shared_ptr<DesktopCore::HttpClient> http_;
    std::shared_ptr<NativeContentMedia> media_;
    std::function<CourseServices()> courseServices_;
    QPointer<NativeTakenBadge> taskBadge_;
    KnowledgeTasksPane* tasksPane_ = nullptr;
};

// Draws a sidebar row and, at its trailing end, the view's count.
class SidebarCountDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where each character of `number` stands in `font`, from the left: every digit as wide as the widest.
    static std::vector<std::pair<QString, QRect>> countCells(const QFont& font, const QString& number);
};

} // namespace Korvane
