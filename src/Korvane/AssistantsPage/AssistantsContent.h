// The assistants library's content view, with its row delegate, item menu and detail view.

#pragma once

#include "Korvane/Lessons/LessonWorksheetModel.h"

#include "Korvane/Assistants/Library/AssistantListModel.h"
#include "Korvane/Assistants/Library/AssistantRow.h"
#include "Korvane/Assistants/Library/AssistantsModel.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/WorkflowEditor/WorkflowEditorStart.h"
#include "Korvane/WorkflowGraph/WorkflowPresets.h"

#include "CloudBackend/Storage.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/UserDefaults.h"

#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QFrame;
class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QParallelAnimationGroup;
class QPushButton;
class QTabBar;
class QToolButton;

namespace Korvane {

class L10n;
class WorkspaceModel;

// Paints one row of a library list: the favourite star, the name over its description, a badge;
// headers as a small title.
class AssistantRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// What the library does with an item, as its menus and the detail pane ask for it.
struct AssistantActions {
    using Action = std::function<void(const AssistantItem&)>;
    Action start, edit, worksheet, share, copy, remove, hide, newCollection, convert;
    // Switches the window to one of the user's chats with the item.
    std::function<void(const std::string& chatID)> openChat;
    std::function<void(const AssistantItem&, bool answers)> downloadLessonWorksheet;
};

// The menu of one item, the same in the list and the detail pane: start, favourite, edit, share,
// worksheet, copy, convert, the project and collection submenus, hide and delete, each only where
// the user may. It holds nothing of its own: each fill reads the model afresh.
struct ItemMenu {
    AssistantsModel& model;
    AssistantItem item;
    AssistantActions actions;
    // The window's workspace, for its offline mode and projects; none leaves the project submenu out.
    WorkspaceModel* workspace = nullptr;

    // Replaces what `menu` holds with the item's entries.
    void fill(QMenu& menu, const L10n& l10n) const;
};

// The detail pane of one item: its name, description and primary action, its facts, files,
// tools, sharing, the user's chats with it and its instructions, the favourite star and the menu.
class AssistantDetailView : public QWidget {
    Q_OBJECT

public:
    // Acts on the library screen only through `actions`: its buttons, its menu and its chat rows.
    AssistantDetailView(AssistantsModel& model, AssistantItem item, AssistantActions actions, WorkspaceModel* workspace, L10n& l10n,
                        QWidget* parent = nullptr);

    const AssistantItem& item() const { return item_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* worksheetButton() const { return worksheet_; }
    QToolButton* favoriteButton() const { return favorite_; }
    QToolButton* manageButton() const { return manage_; }
    QMenu* manageMenu() const { return menu_; }
    bool chatsLoaded() const { return chatsLoaded_; }
    const std::string& code() const { return code_; }
    const std::optional<std::string>& creatorName() const { return creatorName_; }
    // The creator fact: the user, the school or board, the creator's name, else a dash.
    std::string creatorLabel() const;
    void refresh();

private:
    // The share code of this hour, then the creator's name, then the user's chats with the item,
    // one step after the other.
    void loadDetails();
    // The stored creator name at once, then the creator's account name when it is someone else's
    // item; `done` runs once that read has ended, whatever its outcome.
    void loadCreator(std::function<void()> done);
    void loadChats();
    // Puts the share code on the clipboard and says so.
    void copyCode();
    // The width of the pane the view stands in, which long texts are cut to.
    int paneWidth() const;
    void rebuildMenu();
    void rebuildSections();

    AssistantsModel& model_;
    AssistantItem item_;
    AssistantActions actions_;
    WorkspaceModel* workspace_ = nullptr;
    L10n& l10n_;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    // Facts, files, tools, sharing, chats and instructions, rebuilt with every refresh.
    QWidget* sections_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* worksheet_ = nullptr;
    QWidget* failure_ = nullptr;
    QLabel* failureText_ = nullptr;
    QToolButton* favorite_ = nullptr;
    QToolButton* manage_ = nullptr;
    QMenu* menu_ = nullptr;
    std::vector<AssistantsModel::ItemChat> chats_;
    bool chatsLoaded_ = false;
    std::string code_;
    std::optional<std::string> creatorName_;
    // Bumped by each load: the steps of an earlier one end there.
    std::uint64_t loadRun_ = 0;
};

// A sheet the library presents, known by its identity: asking for the sheet already shown keeps it,
// another one replaces it. `item` is the sheet's item; for `collection` the item to move.
struct AssistantSheet {
    enum class Case { editor, role, lesson, worksheet, share, collection, copy, workflowInfo, workflowEditor, code };
    Case kind = Case::code;
    std::optional<AssistantItem> item;
    // Only with `collection`.
    std::optional<AssistantCollection> rename;
    bool lessons = false;
    // Only with `workflowEditor`.
    WorkflowEditorStart start;

    // "editor:assistant:a-1", "editor:new", "collection:new:true:", "workflow-editor-preset:<preset>", "code", ...
    std::string id() const;
};

// The library page's view state and layout over a prepared model: tabs, filter and search over the
// list, the detail pane of the chosen item beside it, the notice toast and the confirmations.
// Double-clicking (or Return on) an item starts a chat with it. `AssistantsScreen` makes it and
// runs the model's listening.
class AssistantsContent : public QWidget {
    Q_OBJECT

public:
    struct Services {
        WorkspaceModel* workspace = nullptr;
        FlamelinkStore::DatabaseProvider databases;
        std::shared_ptr<DesktopCore::UserDefaults> defaults;
        // The user's favourite chat model in their settings, the editor's first choice of model.
        std::function<std::optional<std::string>()> favouriteModel;
        // The callables the lesson builder saves through; none: no builder.
        std::shared_ptr<CloudBackend::Functions> functions;
        // Where the editor's uploads go; none: the configured backend's.
        std::shared_ptr<CloudBackend::Storage> storage;
    };
    static constexpr int detailWidth = 380;

    AssistantsContent(AssistantsModel& model, Services services, L10n& l10n, QWidget* parent = nullptr);
    ~AssistantsContent() override;

    AssistantsModel* model() const { return model_.data(); }
    // The stored preferences behind the tab picker and the filter menu, as raw text: "assistants"
    // and "all" until one is stored. They survive restarts.
    std::string tabValue() const;
    void setTabValue(std::string_view raw);
    std::string filterValue() const;
    void setFilterValue(std::string_view raw);
    AssistantTab tab() const;
    AssistantFilter filter() const;
    // The segments of the offered tabs, bound to the stored tab.
    QTabBar* tabPicker() const { return tabPicker_; }
    // The assistants and the workflows, with the lessons between them where the user has lessons.
    std::vector<AssistantTab> availableTabs() const;
    // The filter menu of the toolbar; its content is the picker of the five filters.
    QToolButton* filterMenu() const { return filterMenu_; }
    QMenu* filterPicker() const { return filterPicker_; }
    // What the filter menu shows: the current filter's title beside the funnel, filled for any
    // filter narrower than all.
    struct FilterMenuLabel {
        QString title;
        std::string symbol;
    };
    FilterMenuLabel filterMenuLabel() const;
    QLineEdit* searchField() const { return search_; }
    QListView* list() const { return list_; }
    AssistantListModel& rows() { return rows_; }
    AssistantDetailView* detailView() const { return detail_.data(); }
    QLabel* emptyState() const { return empty_; }
    QLabel* emptySymbol() const { return emptySymbol_; }
    // The model's notice over the bottom edge, for four seconds on the continuous clock.
    QLabel* noticeToast() const { return toast_; }
    // Over the page while a chat starts.
    QFrame* startOverlay() const { return starting_; }
    // The clock the notice waits on (tests move it by hand).
    void setClock(std::shared_ptr<const DesktopCore::Clock> clock) { clock_ = std::move(clock); }
    // The model's error as an alert; closing it clears the error.
    QMessageBox* errorAlert() const { return errorAlert_.data(); }
    QMessageBox* confirmation() const { return confirmation_.data(); }
    QMenu* contextMenu() const { return contextMenu_.data(); }
    // The delete confirmation's title and message, by the item's kind; the message names the item where it should.
    std::string deleteTitle(AssistantItem::Kind kind) const;
    std::string deleteMessage(AssistantItem::Kind kind, std::string_view recordID, const AssistantItem::Map& data) const;
    // The confirmed work of the three confirmations.
    void performDelete(const AssistantItem& item);
    void performHide(const AssistantItem& item);
    void performDeleteCollection(const AssistantCollection& collection);

    void select(const std::optional<std::string>& tag);
    void setTab(AssistantTab tab);
    // The callbacks the item menus and the detail pane act through; they do nothing once the screen is gone.
    AssistantActions actions();
    void start(const AssistantItem& item);
    // The lesson builder over the page, for a stored lesson or (none) a new one.
    void editLesson(const std::optional<AssistantItem>& item);
    QDialog* lessonEditor() const { return shownSheet({AssistantSheet::Case::lesson}); }
    // A lesson's worksheet screen over `over` (the page when none).
    void openWorksheet(const AssistantItem& item, QWidget* over = nullptr);
    QDialog* worksheetSheet() const
    {
        return worksheet_ ? worksheet_.data() : shownSheet({AssistantSheet::Case::worksheet});
    }
    // Where worksheet files go and how they are shown (tests: no dialog); the save dialog and the
    // file manager when unset.
    void setWorksheetOptions(LessonWorksheetModel::Options options) { worksheetOptions_ = std::move(options); }
    QToolButton* newItemButton() const { return newItem_; }
    // The new-item menu's content, rebuilt with the tab and what it reads; the refresh button beside it.
    QMenu* newItemMenu() const { return newItemMenu_; }
    QToolButton* refreshButton() const { return refresh_; }
    QDialog* assistantEditor() const
    {
        return shownSheet({AssistantSheet::Case::editor, AssistantSheet::Case::role, AssistantSheet::Case::workflowEditor});
    }
    // The editor of an assistant or personal role; none: a new one.
    void editAssistant(const std::optional<AssistantItem>& item, bool role);
    // A blank workflow (or one from a preset) without an item; the stored one with it.
    // `withAi` opens the editor's AI panel once loaded (and asks it to rework a converted assistant).
    void editWorkflow(const std::optional<AssistantItem>& item, const WorkflowEditorStart& start = WorkflowEditorStart::blank());
    void enterCode();
    void copy(const AssistantItem& item);
    void share(const AssistantItem& item);
    void showWorkflowInfo(const AssistantItem& item);
    void startPreset(const std::string& presetID);
    QDialog* sheet() const
    {
        return shownSheet({AssistantSheet::Case::share, AssistantSheet::Case::collection, AssistantSheet::Case::copy,
                           AssistantSheet::Case::workflowInfo, AssistantSheet::Case::code});
    }
    // The identity of the sheet shown; none without one.
    std::optional<std::string> shownSheetID() const { return sheet_ ? std::optional(sheetID_) : std::nullopt; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Whether `wanted` is to be built: not when it is the sheet shown, nor when the shown one stays
    // open (a workflow editor whose unsaved changes the person keeps); otherwise the shown one closes.
    bool replacesShownSheet(const AssistantSheet& wanted);
    void showSheet(QDialog* dialog, const AssistantSheet& shown);
    QDialog* shownSheet(std::initializer_list<AssistantSheet::Case> kinds) const;
    // Shows `wanted` unless it is shown already or the shown one stays open.
    void present(const AssistantSheet& wanted);
    // The view presented for `sheet`, made over this page.
    QDialog* sheetContent(const AssistantSheet& sheet);
    QDialog* assistantEditorContent(const std::optional<AssistantItem>& item, bool role);
    QDialog* lessonEditorContent(const std::optional<AssistantItem>& item);
    QDialog* workflowEditorContent(const std::optional<AssistantItem>& item, const WorkflowEditorStart& start);
    // How the library model makes a worksheet file for this page: its save dialog over the page,
    // with the worksheet options.
    AssistantsModel::WorksheetMaker worksheetMaker();
    void refresh();
    void refreshTexts();
    void rebuildRows();
    void showDetail();
    void showNotice();
    // Runs the toast's entrance (`in`) or exit from where it stands now; the exit hides it at the end.
    void moveToast(bool in);
    void confirmDelete(const AssistantItem& item);
    void confirmHide(const AssistantItem& item);
    void confirmDeleteCollection(const AssistantCollection& collection);
    void askCollection(const AssistantItem& item);
    // The name sheet for a new collection (taking `moving`) or for renaming `rename`.
    void nameCollection(const std::optional<AssistantCollection>& rename, bool lessons, const std::optional<AssistantItem>& moving);
    void edit(const AssistantItem& item);
    void convert(const AssistantItem& item);
    void placeToast();
    void showError();
    void placeCollectionHeaders();
    QMessageBox* confirm(const QString& title, const QString& message, const QString& confirmText, const char* name, std::function<void()> confirmed);
    // A badge's named colour as this screen's palette draws it.
    QColor badgeColour(AssistantRow::Colour colour) const;

    QPointer<AssistantsModel> model_;
    Services services_;
    L10n& l10n_;
    AssistantListModel rows_;
    QTabBar* tabPicker_ = nullptr;
    QToolButton* filterMenu_ = nullptr;
    QMenu* filterPicker_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* refresh_ = nullptr;
    // A worksheet opened over the lesson editor, which is that editor's own.
    QPointer<QDialog> worksheet_;
    LessonWorksheetModel::Options worksheetOptions_;
    QToolButton* newItem_ = nullptr;
    QMenu* newItemMenu_ = nullptr;
    QPointer<QDialog> sheet_;
    std::string sheetID_;
    AssistantSheet::Case sheetKind_ = AssistantSheet::Case::code;
    QListView* list_ = nullptr;
    // The master pane while the lists load: a busy indicator over its text.
    QWidget* loading_ = nullptr;
    QLabel* loadingText_ = nullptr;
    // The empty state below the list's header rows: the tab's symbol over its title.
    QWidget* emptyBox_ = nullptr;
    QLabel* emptySymbol_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* toast_ = nullptr;
    // The toast moves in from the bottom edge while it fades in, and leaves the same way.
    QGraphicsOpacityEffect* toastFade_ = nullptr;
    QParallelAnimationGroup* toastMotion_ = nullptr;
    bool toastLeaving_ = false;
    // Over the page while a chat starts: a busy indicator on a rounded panel.
    QFrame* starting_ = nullptr;
    QWidget* detailPane_ = nullptr;
    QPointer<AssistantDetailView> detail_;
    QPointer<QMessageBox> confirmation_;
    QPointer<QMessageBox> errorAlert_;
    QPointer<QMenu> contextMenu_;
    std::vector<QPointer<QWidget>> collectionHeaders_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    DesktopCore::CancellationToken noticeWait_;
    std::optional<std::string> selection_;
    std::optional<std::string> shownNotice_;
    bool startingChat_ = false;
};

} // namespace Korvane
