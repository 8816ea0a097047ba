// The assistants page's rows: the filtered list, badges, collection headers and selection.

#include "Korvane/AssistantsPage/AssistantsContent.h"
#include "Korvane/Workspace/NativeProjectsModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Assistants/Editor/AssistantEditorView.h"
#include "Korvane/WorkflowEditor/WorkflowEditorView.h"
#include "Korvane/Lessons/LessonEditorView.h"
#include "Korvane/Lessons/LessonWorksheetView.h"
#include "Korvane/Widgets/RevealInFileManager.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Assistants/Library/AssistantTools.h"
#include "Korvane/Localisation/BidiIsolation.h"
#include "Korvane/Localisation/InterfaceLocale.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/CommandPalette.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopCore/JSONValue.h"

#include <QApplication>
#include <QComboBox>
#include <QTimeZone>
#include <QProgressBar>
#include <QGuiApplication>
#include <QFormLayout>
#include <QFontDatabase>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>
#include "AssistantsContentText.h"

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// A list row; callers set what else it carries.
AssistantListModel::Row listRow(QString title, const AssistantItem* item = nullptr)
{
    AssistantListModel::Row row;
    row.title = std::move(title);
    row.item = item;
    return row;
}

} // namespace

// Brings the whole page in line with the model: the tab picker, the new-item menu, the filter
// label, then the rows, the detail and the notice. The parts are set outright from current state,
// so it can be called again at any time.
void AssistantsContent::refresh()
{
    // The lines below read the model without further checks, so a page without one is left as it
    // stands.
    if (!model_) return;
    const auto current = tab();
    for (int i = 0; i < tabPicker_->count(); ++i)
        if (tabPicker_->tabData(i).toString().toStdString() == rawValue(current) && tabPicker_->currentIndex() != i) {
            // Moving the picker from code would otherwise emit its change signal, as if the user
            // had chosen a tab.
            const QSignalBlocker blocked(tabPicker_);
            tabPicker_->setCurrentIndex(i);
        }
    const auto currentFilter = filter();
    filterMenu_->setVisible(current == AssistantTab::assistants);
    // The menu is filled afresh on each refresh. Clearing it first also drops the old entries with
    // their connections, so entries don't pile up.
    newItemMenu_->clear();
    if (current == AssistantTab::assistants && services_.functions) {
        if (model_->canCreate()) {
            auto* create = newItemMenu_->addAction(symbolIcon("plus"), localized(l10n_, "ASSISTANTS.CREATE_MANUALLY"));
            create->setObjectName("assistantCreateManually");
            // The keys are the page's own shortcut; the entry only shows them.
            create->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
            // With the widget context these keys count only while a widget holding the action has
            // focus, so the entry doesn't compete with the page's shortcut for the same keys.
            create->setShortcutContext(Qt::WidgetShortcut);
            // No existing assistant is passed, so this starts a new one. The flag is what sets
            // this entry apart from the personal assistant below, which passes true.
            connect(create, &QAction::triggered, this, [this] { editAssistant(std::nullopt, false); });
        }
        if (model_->canCreateWithAi()) {
            auto* withAi = newItemMenu_->addAction(symbolIcon("wand.and.stars"), localized(l10n_, "SHARED.WORKFLOW.CREATE_ASSISTANT_WITH_AI"));
            withAi->setObjectName("assistantCreateWithAi");
            connect(withAi, &QAction::triggered, this, [this] { startPreset("assistent-maken"); });
        }
        if (!model_->isStudentOnly()) {
            auto* role = newItemMenu_->addAction(symbolIcon("person.crop.circle"), localized(l10n_, "ASSISTANTS.PERSONAL_ASSISTANT"));
            role->setObjectName("assistantNewRole");
            connect(role, &QAction::triggered, this, [this] { editAssistant(std::nullopt, true); });
        }
        auto* code = newItemMenu_->addAction(symbolIcon("number"), localized(l10n_, "SHARED.ASSISTANT_SHARE.ADD_TITLE"));
        code->setObjectName("assistantEnterCode");
        connect(code, &QAction::triggered, this, &AssistantsContent::enterCode);
        newItemMenu_->addSeparator();
        auto* collection = newItemMenu_->addAction(symbolIcon("folder.badge.plus"), localized(l10n_, "ASSISTANTS.COLLECTIONS.NEW"));
        collection->setObjectName("assistantNewCollectionFromMenu");
        // The second argument says whether the collection is for lessons: false here, true on the
        // lessons tab. The collection headers pass the same flag when renaming.
        connect(collection, &QAction::triggered, this, [this] { nameCollection(std::nullopt, false, std::nullopt); });
        // Offered only while something is hidden; with an empty list there would be nothing to
        // restore.
        if (!model_->hiddenAssistantIDs().empty()) {
            auto* restore = newItemMenu_->addAction(symbolIcon("eye"), localized(l10n_, "ASSISTANTS.OWNERSHIP.RESTORE"));
            restore->setObjectName("assistantRestoreHidden");
            connect(restore, &QAction::triggered, this, [this] {
                // The model is checked again because this runs on a later click, when it may be
                // gone. An empty array is written for the field, so the entry acts on the whole
                // hidden list, not on one assistant.
                if (model_) model_->updateAccount({{"verborgenAssistentIds", DesktopCore::AnyValue(DesktopCore::AnyValue::Array{})}}, "ERRORS.GENERIC");
            });
        }
    }
    if (current == AssistantTab::lessons && services_.functions) {
        auto* lesson = newItemMenu_->addAction(symbolIcon("plus"), localized(l10n_, "LESSONS.OVERVIEW.CREATE_MANUALLY"));
        lesson->setObjectName("assistantNewLesson");
        connect(lesson, &QAction::triggered, this, [this] { editLesson(std::nullopt); });
        auto* collection = newItemMenu_->addAction(symbolIcon("folder.badge.plus"), localized(l10n_, "ASSISTANTS.COLLECTIONS.NEW"));
        collection->setObjectName("assistantNewCollectionFromMenu");
        connect(collection, &QAction::triggered, this, [this] { nameCollection(std::nullopt, true, std::nullopt); });
    }
    // A blank workflow opens the workflow editor; the presets start a chat at once.
    if (current == AssistantTab::workflows && services_.functions && model_->canCreate() && model_->isStaff()) {
        auto* withAi = newItemMenu_->addAction(symbolIcon("wand.and.stars"), localized(l10n_, "AI_AUTHORING.WORKFLOW"));
        withAi->setObjectName("assistantNewWorkflowWithAi");
        connect(withAi, &QAction::triggered, this, [this] { editWorkflow(std::nullopt, WorkflowEditorStart::ai()); });
        auto* blank = newItemMenu_->addAction(symbolIcon("square.dashed"), localized(l10n_, "SHARED.WORKFLOW.NEW_BLANK_WORKFLOW"));
        blank->setObjectName("assistantNewWorkflow");
        blank->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
        blank->setShortcutContext(Qt::WidgetShortcut);
        connect(blank, &QAction::triggered, this, [this] { editWorkflow(std::nullopt); });
        // The presets depend on the edition. When it has none, the submenu is left out rather than
        // shown empty.
        if (const auto presets = WorkflowPreset::available(model_->edition().rawValue()); !presets.empty()) {
            auto* templates = newItemMenu_->addMenu(symbolIcon("square.on.square"), localized(l10n_, "SHARED.WORKFLOW.USE_AS_TEMPLATE"));
            templates->setObjectName("assistantWorkflowTemplates");
            // Qt menus don't show the tooltips of their actions unless told to, and the preset
            // descriptions are shown only that way.
            templates->setToolTipsVisible(true);
            for (const auto& preset : presets) {
                auto* use = templates->addAction(localized(l10n_, preset.labelKey));
                use->setObjectName(QString::fromStdString("assistantWorkflowTemplate:" + preset.id));
                if (!preset.descriptionKey.empty()) use->setToolTip(localized(l10n_, preset.descriptionKey));
                // The preset is captured by value: the list and the loop's reference end with this
                // block, long before the click.
                connect(use, &QAction::triggered, this, [this, preset] { editWorkflow(std::nullopt, WorkflowEditorStart::from(preset)); });
            }
        }
        newItemMenu_->addSeparator();
    }
    // Student-only accounts get these two presets without a create right. Other accounts need both
    // the create right and staff standing, the same test as for the entries above.
    if (current == AssistantTab::workflows && services_.functions && (model_->isStudentOnly() || (model_->canCreate() && model_->isStaff()))) {
        auto* lesson = newItemMenu_->addAction(localized(l10n_, "SHARED.WORKFLOW.PRESET_LES_ASSISTENT"));
        lesson->setObjectName("assistantPresetLesson");
        // Outside a school edition the entry stays visible but can't be chosen.
        lesson->setEnabled(model_->edition().isSchool());
        connect(lesson, &QAction::triggered, this, [this] { startPreset("les-assistent"); });
        auto* research = newItemMenu_->addAction(localized(l10n_, "SHARED.WORKFLOW.PRESET_DEEP_RESEARCH"));
        research->setObjectName("assistantPresetResearch");
        connect(research, &QAction::triggered, this, [this] { startPreset("deep-research"); });
    }
    // Every block above needs the functions service, so without it the menu stays empty and the
    // button disappears. The same happens when no block applies to this account.
    newItem_->setVisible(!newItemMenu_->isEmpty());
    newItem_->setToolTip(localized(l10n_, current == AssistantTab::lessons ? "LESSONS.OVERVIEW.CREATE_MANUALLY" : "ASSISTANTS.NEW_ASSISTANT"));
    // Its label is the same on every tab; only the help text follows the tab.
    newItem_->setAccessibleName(localized(l10n_, "ASSISTANTS.NEW_ASSISTANT"));
    // The stored value is marked only when it is one of the five; the label shows what applies.
    const auto storedFilter = filterValue();
    // Each option is set, not just the matching one, so the old mark is cleared too. An unknown
    // stored value matches no option and leaves them all unmarked.
    for (auto* option : filterPicker_->actions())
        option->setChecked(option->data().toString().toStdString() == storedFilter);
    const auto label = filterMenuLabel();
    filterMenu_->setText(label.title);
    filterMenu_->setIcon(symbolIcon(label.symbol));
    // The visible text gives only the chosen filter, so the accessible name puts what the menu
    // does in front of it.
    filterMenu_->setAccessibleName(localized(l10n_, "ASSISTANTS.FILTER_BY") + QStringLiteral(": ") +
                                   localized(l10n_, filterTitleKey(currentFilter)));
    search_->setPlaceholderText(localized(l10n_, current == AssistantTab::assistants ? "ASSISTANTS.SEARCH_ASSISTANTS" : "COMMON.SEARCH"));
    showError();
    // The rows come before the detail. The rebuild puts the selection back with signals blocked,
    // so the detail is brought up to date by its own call here.
    rebuildRows();
    showDetail();
    showNotice();
}

// Gives the text and symbol for the filter that applies, taken from filter() rather than the
// stored value. The filled symbol shows that something other than "all" is active.
AssistantsContent::FilterMenuLabel AssistantsContent::filterMenuLabel() const
{
    const auto current = filter();
    return {localized(l10n_, filterTitleKey(current)), current == AssistantFilter::all
                                                           ? "line.3.horizontal.decrease.circle"
                                                           : "line.3.horizontal.decrease.circle.fill"};
}

// Turns a badge's colour name into an opaque colour. The five named ones are fixed; secondary
// leaves the switch and is worked out from the widget's palette, so it follows the current scheme.
QColor AssistantsContent::badgeColour(AssistantRow::Colour colour) const
{
    using Colour = AssistantRow::Colour;
    // The platform's named colours, readable on either scheme.
    switch (colour) {
    case Colour::orange: return {0xe6, 0x7e, 0x00};
    case Colour::purple: return {0x8e, 0x44, 0xad};
    case Colour::blue: return {0x1e, 0x74, 0xd8};
    case Colour::green: return {0x2e, 0x8b, 0x3e};
    case Colour::teal: return {0x00, 0x89, 0x8f};
    case Colour::secondary: break;
    }
    // The secondary label colour as the list shows it: a translucent one laid over the list's base,
    // since a row keeps its colours by name, without their alpha.
    const auto placeholder = palette().color(QPalette::PlaceholderText);
    const auto base = palette().color(QPalette::Base);
    // Ordinary alpha blending for one channel. A top of 0 over a base of 1 at alpha 0.5 gives 1 +
    // (0 - 1) * 0.5 = 0.5; at alpha 1 the result is the top colour itself.
    const auto over = [&](float top, float under) { return under + (top - under) * placeholder.alphaF(); };
    return QColor::fromRgbF(over(placeholder.redF(), base.redF()), over(placeholder.greenF(), base.greenF()), over(placeholder.blueF(), base.blueF()));
}

// Builds the full row list for the current tab in a local vector, hands it to the list model in
// one go, then places the collection headers, sets the empty state and restores the selection. The
// order matters, since the later steps read the new rows.
void AssistantsContent::rebuildRows()
{
    if (!model_) return;
    const auto current = tab();
    const auto query = search_->text().toStdString();
    std::vector<AssistantListModel::Row> rows;
    // The account's lists are read once per rebuild, not once per row.
    const auto favoriteAssistants = model_->favoriteAssistantIDs();
    const auto favoriteLessons = model_->favoriteLessonIDs();
    const auto favoriteWorkflows = model_->favoriteWorkflowIDs();
    const auto locale = interfaceLocale(l10n_);
    // Makes the row for one item. The draft flag comes from the caller, because drafts and
    // finished assistants reach the list through separate model calls.
    const auto rowOf = [&](const AssistantItem& item, bool draft) {
        // The favourites are picked by the item's own kind, not by the tab.
        const auto& favorites = item.kind == AssistantItem::Kind::lesson     ? favoriteLessons
                                : item.kind == AssistantItem::Kind::workflow ? favoriteWorkflows
                                                                             : favoriteAssistants;
        // The title stays empty for an item. The row carries the item itself, whose name goes into
        // the spoken text below.
        auto row = listRow({}, &item);
        row.description = textOf(item.data, "beschrijving");
        row.favorite = favorites.contains(item.recordID);
        row.draft = draft;
        const AssistantRow shown{item, row.favorite, AssistantItem::isMine(item.kind, item.data, model_->context().uid),
                                 AssistantItem::isOrganization(item.data, model_->isStudentOnly()), draft};
        for (const auto& badge : shown.badges()) {
            // Both lists grow together, so a badge and its colour share an index.
            row.badges << localized(l10n_, badge.key);
            // The name has the form #rrggbb, such as #e67e00 for orange, and leaves out alpha.
            // That is why badgeColour blends the secondary colour beforehand.
            row.badgeColours << badgeColour(badge.colour).name();
        }
        row.badge = row.badges.join(QStringLiteral(" · "));
        // Counted only when the field is a list of file names alone; anything else shows no count.
        const auto names = item.data.find("bestandsNamen");
        // A missing field and one that isn't an array both end as a null list, and so as a count
        // of 0.
        const auto* list = names == item.data.end() ? nullptr : names->second.arrayValue();
        // Two strings give 2; one string and one number give 0, not 1. An empty array passes the
        // test and also gives 0.
        row.files = list && std::ranges::all_of(*list, [](const AnyValue& entry) { return entry.stringValue() != nullptr; })
                        ? static_cast<int>(list->size())
                        : 0;
        // In the interface language's digits.
        if (row.files > 0) row.fileCount = locale.toString(row.files);
        // One element for accessibility: the name, the star's label, the description, the badges, the file count.
        QStringList spoken{QString::fromStdString(item.name())};
        if (row.favorite) spoken << localized(l10n_, "ASSISTANTS.FILTERS.FAVORITES");
        if (!row.description.isEmpty()) spoken << row.description;
        // The badges are added one by one, so they are parted by commas like the rest, not by the
        // dots of the visible badge text.
        spoken << row.badges;
        if (row.files > 0) spoken << row.fileCount;
        row.spoken = spoken.join(QStringLiteral(", "));
        return row;
    };
    // A heading is a row with a title and no item.
    const auto header = [&](const QString& title) { rows.push_back(listRow(title)); };
    // Adds the items either as one flat list or under their collections, with the unassigned ones
    // last. The reorderable argument counts only for the flat list; the grouped one decides by
    // tab.
    const auto grouped = [&](const AssistantItemRefs& items, const std::vector<AssistantCollection>& collections, bool groups, bool reorderable) {
        const auto lessons = current == AssistantTab::lessons;
        if (!groups) {
            for (const auto* item : items) {
                rows.push_back(rowOf(*item, false));
                rows.back().movable = reorderable;
            }
            return;
        }
        // Read the assignments once: the list may hold thousands of items. An assignment to a
        // collection that is gone counts as none.
        const auto assignments = lessons ? model_->lessonCollectionAssignments() : model_->assistantCollectionAssignments();
        std::set<std::string> known;
        for (const auto& collection : collections) known.insert(collection.id);
        // Maps a collection's id to positions in items. They are added in rising order, so each
        // collection keeps the order the model gave.
        std::map<std::string, std::vector<std::size_t>> members;
        std::vector<bool> placed(items.size(), false);
        // With items a, b and c, where a belongs to X and b to a deleted collection, only X gets a
        // member, position 0. The rows become X, a, the unassigned header, b, c.
        for (std::size_t i = 0; i < items.size(); ++i)
            if (const auto found = assignments.find(items[i]->recordID); found != assignments.end() && known.contains(found->second))
                members[found->second].push_back(i);
        for (const auto& collection : collections) {
            rows.push_back(listRow(QString::fromStdString(collection.name)));
            // This field marks the row as a collection header; placeCollectionHeaders looks for it
            // to decide where a widget goes.
            rows.back().collection = collection;
            const auto found = members.find(collection.id);
            if (found == members.end()) {
                // An empty assistant collection says so; an empty lesson collection is its header alone.
                if (!lessons) {
                    rows.push_back(listRow(localized(l10n_, "ASSISTANTS.COLLECTIONS.EMPTY")));
                    rows.back().note = true;
                }
                continue;
            }
            for (const auto i : found->second) {
                placed[i] = true;
                rows.push_back(rowOf(*items[i], false));
            }
        }
        // This header is added even when every item has found a collection.
        header(localized(l10n_, "ASSISTANTS.COLLECTIONS.UNASSIGNED"));
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (placed[i]) continue;
            rows.push_back(rowOf(*items[i], false));
            // Only the unassigned assistants may be reordered in a grouped list.
            rows.back().movable = !lessons;
        }
    };
    // Grouping and reordering look at the search as typed: spaces alone still count.
    const bool searching = !search_->text().isEmpty();
    // The heading at the top of the list, flagged apart from the plain headers between groups. It
    // uses the description field for the result count.
    const auto listHeader = [&](std::string_view title, const QString& count) {
        auto row = listRow(localized(l10n_, title));
        row.description = count;
        row.listHeader = true;
        rows.push_back(std::move(row));
    };
    switch (current) {
    case AssistantTab::assistants: {
        // Fetched before the header because the count is taken from it. Drafts are fetched
        // separately and aren't part of that number.
        const auto visible = model_->visibleAssistants(filter(), query);
        listHeader(model_->isStudentOnly()                ? "ASSISTANTS.SUBTITLE_STUDENT"
                   : NativeBrand::current().isSchool() ? "ASSISTANTS.SUBTITLE_TEACHER"
                                                       : "ASSISTANTS.SUBTITLE_PROFESSIONAL",
                   QString::fromStdString(l10n_.countText("ASSISTANTS.FILTERS.RESULT_COUNT", static_cast<std::int64_t>(visible.size()))));
        const auto drafts = model_->visibleDrafts(filter(), query);
        if (!drafts.empty()) {
            header(localized(l10n_, "ASSISTANTS.DRAFT"));
            for (const auto* item : drafts) rows.push_back(rowOf(*item, true));
        }
        const auto collections = model_->assistantCollections();
        const bool all = filter() == AssistantFilter::all;
        // A search or a filter gives a flat list that can't be reordered. With neither, the list
        // is grouped if there are collections; if there are none it is flat and every assistant
        // can be moved.
        grouped(visible, collections, all && !searching && !collections.empty(), all && !searching);
        break;
    }
    case AssistantTab::lessons: {
        const auto collections = model_->lessonCollections();
        const auto lessons = model_->visibleLessons(query);
        listHeader("LESSONS.OVERVIEW.SUBTITLE",
                   QString::fromStdString(l10n_.countText("LESSONS.OVERVIEW.RESULT_COUNT", static_cast<std::int64_t>(lessons.size()))));
        // Lessons have no filter, so only the search counts. Since grouped lessons are never
        // movable, they can be reordered only while no lesson collection exists.
        grouped(lessons, collections, !searching && !collections.empty(), !searching);
        break;
    }
    case AssistantTab::workflows:
        // Workflows have no count, collections or reordering, so their rows are added directly.
        listHeader(model_->isStudentOnly() ? "SHARED.WORKFLOW.SUBTITLE_STUDENT" : "SHARED.WORKFLOW.SUBTITLE_TEACHER", {});
        for (const auto* item : model_->visibleWorkflows(query)) rows.push_back(rowOf(*item, false));
        break;
    }
    rows_.setRows(std::move(rows));
    // Must follow setRows: it reads the model's rows and ties widgets to their indexes, so run
    // earlier it would work on the old list.
    placeCollectionHeaders();
    const bool loaded = model_->loaded();
    loading_->setVisible(!loaded);
    // The list header is a row too, so rowCount can't tell whether anything was found. While
    // loading, the page isn't called empty.
    const bool empty = loaded && rows_.itemCount() == 0;
    list_->setVisible(loaded);
    emptyBox_->setVisible(empty);
    // Without items the list keeps its header and collection rows, and the empty state fills the rest.
    int headersHeight = 2 * list_->frameWidth();
    if (empty)
        for (int i = 0; i < rows_.rowCount(); ++i) headersHeight += list_->sizeHintForRow(i);
    // The limit has to be lifted again when there are items, or the height from an earlier empty
    // state would stay.
    list_->setMaximumHeight(empty ? headersHeight : QWIDGETSIZE_MAX);
    if (empty) {
        std::string_view title = "ASSISTANTS.NO_ASSISTANTS";
        std::string_view symbol = "sparkles.rectangle.stack";
        // If the account has assistants or roles, the search or filter left them out, so the text
        // speaks of no results rather than no assistants. The other tabs use one text for both
        // cases.
        if (current == AssistantTab::assistants && (!model_->assistants().empty() || !model_->roles().empty())) title = "ASSISTANTS.FILTERS.NO_RESULTS";
        if (current == AssistantTab::lessons) {
            title = "NATIVE.ASSISTANTS.NO_LESSONS";
            symbol = "graduationcap";
        }
        if (current == AssistantTab::workflows) {
            title = model_->isStudentOnly() ? "SHARED.WORKFLOW.NO_WORKFLOWS_STUDENT" : "SHARED.WORKFLOW.NO_WORKFLOWS_TEACHER";
            symbol = "point.3.connected.trianglepath.dotted";
        }
        showSymbol(emptySymbol_, symbol, 40, QPalette::PlaceholderText);
        // The size is passed along because a string view need not end in a null character.
        emptySymbol_->setProperty("symbol", QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
        // The label's text is markup, so the translation is escaped to keep a character such as <
        // from being read as a tag.
        empty_->setText(QStringLiteral("<b>%1</b>").arg(localized(l10n_, title).toHtmlEscaped()));
    }
    // Rows may have moved, so the selected item is looked up again by its tag. If it isn't in this
    // list, the stored selection is kept, and it is marked again once a rebuild brings the item
    // back.
    if (selection_) {
        const int row = rows_.rowOf(*selection_);
        if (row >= 0) {
            // Restoring the mark isn't a choice by the user, so the selection model is kept from
            // announcing it.
            const QSignalBlocker blocked(list_->selectionModel());
            list_->selectionModel()->setCurrentIndex(rows_.index(row), QItemSelectionModel::ClearAndSelect);
        }
    }
}

// Records the chosen item and shows its detail. Choosing the same tag again does nothing. For a
// new tag the list's own marking isn't touched here; only an empty tag clears it.
void AssistantsContent::select(const std::optional<std::string>& tag)
{
    if (tag == selection_) return;
    // Stored before the list is cleared: should that signal lead back here with no tag, the values
    // already match and the call returns at once.
    selection_ = tag;
    if (!tag) list_->selectionModel()->clearSelection();
    showDetail();
}

// Lays a real widget over each collection row, because the header needs a button with its own
// menu. The widgets are made anew for each row list, so they must not be kept elsewhere.
void AssistantsContent::placeCollectionHeaders()
{
    // The headers of the rows just replaced go at once from sight and from lookups by name.
    for (const auto& old : collectionHeaders_)
        if (old) {
            old->hide();
            old->setObjectName(QString());
            // Deletion waits for the event loop. A rebuild may be started from a header's own
            // menu, and deleting at once could destroy the object whose signal is still being
            // handled.
            old->deleteLater();
        }
    collectionHeaders_.clear();
    const bool lessons = tab() == AssistantTab::lessons;
    for (int row = 0; row < rows_.rowCount(); ++row) {
        // A reference into the model's rows, good only until the next setRows. Anything needed
        // after this loop has to be copied.
        const auto& entry = rows_.rows()[static_cast<std::size_t>(row)];
        if (!entry.collection) continue;
        auto* header = new QWidget(list_);
        header->setObjectName(QString::fromStdString("assistantCollectionHeader:" + entry.collection->id));
        auto* layout = new QHBoxLayout(header);
        layout->setContentsMargins(10, 2, 10, 2);
        // The folder icon takes the height of the text, so it grows with the font.
        const int size = header->fontMetrics().height();
        auto* icon = new QLabel(header);
        showSymbol(icon, "folder", size, QPalette::PlaceholderText);
        auto* name = new QLabel(QString::fromStdString(entry.collection->name), header);
        auto font = name->font();
        font.setBold(true);
        name->setFont(font);
        auto* manage = new QToolButton(header);
        manage->setObjectName("assistantCollectionManage");
        manage->setIcon(symbolIcon("ellipsis.circle"));
        manage->setAutoRaise(true);
        // One click opens the menu directly, as the button has no action of its own. The style
        // below removes the arrow Qt would add.
        manage->setPopupMode(QToolButton::InstantPopup);
        manage->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        manage->setToolTip(localized(l10n_, "COMMON.MANAGE"));
        manage->setAccessibleName(manage->toolTip());
        auto* menu = new QMenu(manage);
        menu->setObjectName("assistantCollectionMenu");
        auto* rename = menu->addAction(symbolIcon("pencil"), localized(l10n_, "ASSISTANTS.COLLECTIONS.RENAME"));
        rename->setObjectName("assistantRenameCollection");
        // The collection is copied into the handler, since the row it came from may be replaced
        // before the entry is chosen.
        connect(rename, &QAction::triggered, this, [this, collection = *entry.collection, lessons] { nameCollection(collection, lessons, std::nullopt); });
        auto* remove = menu->addAction(symbolIcon("trash"), localized(l10n_, "ASSISTANTS.COLLECTIONS.DELETE"));
        remove->setObjectName("assistantDeleteCollection");
        connect(remove, &QAction::triggered, this, [this, collection = *entry.collection] { confirmDeleteCollection(collection); });
        manage->setMenu(menu);
        layout->addWidget(icon);
        layout->addWidget(name);
        // The stretch takes up the free width and pushes the manage button to the far end.
        layout->addStretch(1);
        layout->addWidget(manage);
        // The view takes ownership of the widget and keeps it over its row. The row itself stays
        // in the model underneath.
        list_->setIndexWidget(rows_.index(row), header);
        // Remembered so that the next call can hide and remove it.
        collectionHeaders_.push_back(header);
    }
}

} // namespace Korvane
