// Every demo account walks what it can reach in one signed-in window: each sidebar destination and
// its tabs and segments, every entry of the menu bar and of the profile and help menus (what an entry opens is
// looked at and closed again: a modal dialog from a timer, a window afterwards), and each console
// section with its tabs and segments; every screen is grabbed to a PNG and checked as a person reads it: no
// placeholder page, no text shown as its key, no text cut short by its control (a label, a button, a
// field's prompt, a column's title or cell), nothing pushed past the window's edge or behind a
// sideways scrollbar, the sidebar as wide on every screen, and, after switching to English, no Dutch
// interface text left.

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/App/AppMenuBar.h"
#include "Korvane/Admin/Shell/AdminScreen.h"
#include "Korvane/Admin/Model/AdminRoutes.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/App/ConsoleScreens.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Files/CloudFileItem.h"
#include "Korvane/Settings/SettingsView.h"
#include "Korvane/Transcription/TranscriptionScreen.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/WorkspaceAccess.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Window/SidebarView.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Workspace/LogbookModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Server/AdminFunctions.h"
#include "CloudBackend/Server/AssistantLibraryFunctions.h"
#include "CloudBackend/Server/BillingFunctions.h"
#include "CloudBackend/Server/CentralKnowledgeFunctions.h"
#include "CloudBackend/Server/GroupChatFunctions.h"
#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Server/LearningFunctions.h"
#include "CloudBackend/Server/ProjectFunctions.h"
#include "CloudBackend/Server/RegisterFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"
#include "CloudBackend/Server/TenantFunctions.h"
#include "CloudBackend/Server/VoiceFunctions.h"

#include "support/MirroredWindowTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <future>
#include <map>
#include <set>
#include <tuple>

namespace Korvane {
namespace {

using Admin::AdminRoute;

struct WalkAccount {
    const char* name;
    TestSupport::DemoAccount account;
};

const WalkAccount walkAccounts[] = {
    {"teacher", TestSupport::demoTeacher},
    {"pupil", TestSupport::demoPupil},
    {"staff", {"medewerker@demoschool.test", "demo-medewerker-2024", "demoschool"}},
    {"schoolAdministrator", {"beheerder@demoschool.test", "demo-schoolbeheer-2024", "demoschool"}},
    {"board", {"bestuur@demoschool.test", "demo-bestuur-2024", "demoschool"}},
    {"platformAdministrator", TestSupport::demoAdministrator},
};

// The console's routes that are declared not available in this application: their placeholder is the page.
const std::set<AdminRoute> unavailableRoutes{AdminRoute::nieuwsbrieven, AdminRoute::bestanden, AdminRoute::klanten,
                                             AdminRoute::duo, AdminRoute::notities};

void flatten(const QJsonObject& object, const QString& prefix, std::map<QString, QString>& into)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it->isObject()) flatten(it->toObject(), prefix + it.key() + u'.', into);
        else if (it->isString()) into[prefix + it.key()] = it->toString();
    }
}

std::map<QString, QString> catalogue(const char* code)
{
    QFile file(QString::fromUtf8(std::getenv("KORVANE_RESOURCES")) + QStringLiteral("/i18n/") + QLatin1String(code) +
               QStringLiteral(".json"));
    std::map<QString, QString> texts;
    if (file.open(QIODevice::ReadOnly)) flatten(QJsonDocument::fromJson(file.readAll()).object(), {}, texts);
    return texts;
}

void collectStrings(const QJsonValue& value, std::set<QString>& into)
{
    if (value.isString()) into.insert(value.toString().trimmed());
    else if (value.isArray())
        for (const auto& item : value.toArray()) collectStrings(item, into);
    else if (value.isObject())
        for (const auto& item : value.toObject()) collectStrings(item, into);
}

// Every text of the demo seed: the school's own content, Dutch in any interface language.
std::set<QString> demoContent()
{
    std::set<QString> texts;
    const QDir seed(QString::fromUtf8(std::getenv("KORVANE_DEMO_SEED")));
    for (const auto& name : seed.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(seed.filePath(name));
        if (file.open(QIODevice::ReadOnly)) collectStrings(QJsonDocument::fromJson(file.readAll()).object(), texts);
    }
    return texts;
}

// The Dutch catalogue texts that English writes otherwise and that read as words (not a name, a
// symbol or the demo school's content).
const std::set<QString>& dutchOnlyTexts()
{
    static const auto texts = [] {
        const auto content = demoContent();
        const auto dutch = catalogue("nl");
        const auto english = catalogue("en");
        static const QRegularExpression word(QStringLiteral("[a-zA-Z]{4,}"));
        std::set<QString> englishTexts;
        for (const auto& [key, text] : english) englishTexts.insert(text.trimmed());
        std::set<QString> only;
        for (const auto& [key, text] : dutch) {
            const auto found = english.find(key);
            if (found == english.end() || found->second == text) continue;
            if (text.contains(QStringLiteral("{{")) || !word.match(text).hasMatch() || content.contains(text.trimmed()) ||
                englishTexts.contains(text.trimmed()))
                continue;
            only.insert(text.trimmed());
        }
        return only;
    }();
    return texts;
}

// A visible text of the screen and the widget that shows it.
struct ShownText {
    QWidget* widget;
    QString text;
};

std::vector<ShownText> shownTexts(QWidget& root)
{
    std::vector<ShownText> texts;
    const auto add = [&](QWidget* widget, const QString& text) {
        if (!text.trimmed().isEmpty()) texts.push_back({widget, text});
    };
    for (auto* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root) || widget->visibleRegion().isEmpty()) continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) add(label, label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(button, button->text());
        else if (auto* line = qobject_cast<QLineEdit*>(widget)) add(line, line->text().isEmpty() ? line->placeholderText() : QString());
        else if (auto* edit = qobject_cast<QTextEdit*>(widget)) add(edit, edit->toPlainText().isEmpty() ? edit->placeholderText() : QString());
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) add(plain, plain->toPlainText().isEmpty() ? plain->placeholderText() : QString());
        else if (auto* box = qobject_cast<QComboBox*>(widget)) add(box, box->currentText());
        else if (auto* group = qobject_cast<QGroupBox*>(widget)) add(group, group->title());
        else if (auto* tabs = qobject_cast<QTabBar*>(widget))
            for (int tab = 0; tab < tabs->count(); ++tab) add(tabs, tabs->tabText(tab));
    }
    return texts;
}

QString plain(const QString& text)
{
    QString shown = text;
    if (Qt::mightBeRichText(text)) {
        static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
        shown.replace(tags, QString());
    }
    return shown.remove(u'&').trimmed();
}

// Whether the widget paints less of its one-line text than the text needs.
bool cutShort(QWidget& widget, const QString& text)
{
    const auto metrics = widget.fontMetrics();
    int needed = 0;
    for (const auto& line : plain(text).split(u'\n'))
        needed = std::max(needed, metrics.horizontalAdvance(line));
    if (auto* label = qobject_cast<QLabel*>(&widget)) {
        if (label->wordWrap() || !label->pixmap().isNull() || Qt::mightBeRichText(text)) return false;
        return needed > label->contentsRect().width() + 1;
    }
    if (auto* button = qobject_cast<QPushButton*>(&widget)) {
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        return needed + icon + 8 > button->width();
    }
    if (auto* button = qobject_cast<QToolButton*>(&widget)) {
        if (button->toolButtonStyle() == Qt::ToolButtonIconOnly) return false;
        const int icon = button->toolButtonStyle() == Qt::ToolButtonTextBesideIcon ? button->iconSize().width() + 2 : 0;
        return needed + icon + 4 > button->width();
    }
    if (auto* line = qobject_cast<QLineEdit*>(&widget)) {
        // The prompt of an empty field: the area the field draws its text in, less its own margins.
        QStyleOptionFrame option;
        option.initFrom(line);
        option.lineWidth = line->hasFrame() ? line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, line) : 0;
        const auto margins = line->textMargins();
        const int room = line->style()->subElementRect(QStyle::SE_LineEditContents, &option, line).width() - margins.left() -
                         margins.right() - 4;
        return needed > room + 1;
    }
    return false;
}

// The widgets whose text sits in a scrolled area: what lies outside its view is scrolled to, not cut.
bool insideScrolledArea(const QWidget& widget, const QWidget& root)
{
    for (const auto* parent = widget.parentWidget(); parent && parent != &root; parent = parent->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(parent)) return true;
    return false;
}

// What a view of rows cuts short: a sideways scrollbar (a column out of view), a column title
// narrower than its text, or, in a table with room for every column's title and texts, a visible
// cell's one-line text wider than its column (a table narrower than its texts must cut some).
std::vector<std::string> cutInViews(QWidget& root)
{
    std::vector<std::string> cut;
    for (auto* area : root.findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisibleTo(&root) || area->visibleRegion().isEmpty()) continue;
        const auto name = area->objectName().isEmpty() ? std::string(area->metaObject()->className()) : area->objectName().toStdString();
        if (area->horizontalScrollBar()->isVisible() && !qobject_cast<QTextEdit*>(area) && !qobject_cast<QPlainTextEdit*>(area))
            cut.push_back("a sideways scrollbar in " + name);
        auto* view = qobject_cast<QAbstractItemView*>(area);
        QHeaderView* header = nullptr;
        if (auto* table = qobject_cast<QTableView*>(area)) header = table->horizontalHeader();
        else if (auto* tree = qobject_cast<QTreeView*>(area)) header = tree->header();
        if (!view || !view->model() || !header || header->isHidden()) continue;
        const auto* model = view->model();
        QStyleOptionHeader option;
        option.initFrom(header);
        const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, &option, header);
        const int mark = header->isSortIndicatorShown() ? header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, &option, header) + headerMargin : 0;
        struct Cell {
            QString text;
            int needed;
            int width;
        };
        std::vector<Cell> cells;
        int needs = 0;
        for (int column = 0; column < model->columnCount(); ++column) {
            if (header->isSectionHidden(column) || header->sectionSize(column) == 0) continue;
            const int width = header->sectionSize(column);
            const auto title = plain(model->headerData(column, Qt::Horizontal).toString());
            const int titleNeed = title.isEmpty() ? 0 : header->fontMetrics().horizontalAdvance(title) + 2 * headerMargin + mark;
            if (titleNeed > width + 1) cut.push_back(name + ": column title \"" + title.toStdString() + "\"");
            int need = std::max(titleNeed, width > 0 && view->indexWidget(model->index(0, column)) ? width : 0);
            // The first rows decide whether there is room (as the table's own fitting does); those in view are checked.
            for (int row = 0; row < std::min(model->rowCount(), 200); ++row) {
                const auto index = model->index(row, column);
                const auto rect = view->visualRect(index);
                if (view->indexWidget(index)) continue;
                const auto text = index.data(Qt::DisplayRole).toString();
                if (text.isEmpty() || text.contains(u'\n')) continue;
                const auto font = index.data(Qt::FontRole).canConvert<QFont>() ? index.data(Qt::FontRole).value<QFont>() : view->font();
                const int icon = index.data(Qt::DecorationRole).isNull() ? 0 : view->iconSize().width() + 4;
                // A delegate that breaks the text over lines of a row tall enough for them shows it whole.
                const auto hint = view->sizeHintForIndex(index);
                const bool wrapped = hint.height() >= 2 * QFontMetrics(font).height() && rect.height() >= hint.height();
                const int needed = wrapped
                                       ? hint.width()
                                       : std::max(QFontMetrics(font).horizontalAdvance(text) + icon + 6, hint.width());
                need = std::max(need, needed);
                if (rect.intersects(view->viewport()->rect())) cells.push_back({text, needed, rect.width()});
            }
            needs += need;
        }
        if (needs > view->viewport()->width()) continue;
        for (const auto& cell : cells)
            if (cell.needed > cell.width + 1) cut.push_back(name + ": cell \"" + cell.text.toStdString() + "\"");
    }
    return cut;
}

// A name for a PNG: the entry's key or text in lower case, other characters as "-".
std::string slug(const QString& text)
{
    std::string name;
    for (const auto c : text.toLower().toStdString()) {
        const bool plainChar = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (plainChar) name += c;
        else if (!name.empty() && name.back() != '-') name += '-';
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    return name.empty() ? "entry" : name.substr(0, 48);
}

// Submenus whose entries change the account's language, appearance or school: other tests switch
// them; here their texts are checked but they are not chosen.
const std::set<QString> unchosenMenus{QStringLiteral("themePicker"), QStringLiteral("languagePicker"), QStringLiteral("schoolPicker")};

std::string destinationName(Destination::Kind kind)
{
    using Kind = Destination::Kind;
    switch (kind) {
    case Kind::chat: return "chat";
    case Kind::groupChats: return "group-chats";
    case Kind::weeklyReports: return "weekly-reports";
    case Kind::start: return "start";
    case Kind::projects: return "projects";
    case Kind::history: return "history";
    case Kind::transcription: return "transcription";
    case Kind::assistants: return "assistants";
    case Kind::files: return "files";
    case Kind::knowledge: return "knowledge";
    case Kind::groups: return "groups";
    case Kind::aiAlerts: return "ai-alerts";
    case Kind::admin: return "console";
    case Kind::news: return "news";
    case Kind::account: return "account";
    case Kind::support: return "support";
    }
    return "destination";
}

// The buttons and links that hand an address or a file to the desktop, by object name (a trailing
// "-" names a prefix).
const std::vector<QString> openerNames{QStringLiteral("newsAction"), QStringLiteral("accountLink-"), QStringLiteral("invoiceLink"),
                                       QStringLiteral("prepaymentLink"), QStringLiteral("workflowInfoOpenEditor"),
                                       QStringLiteral("openWithDefaultApplication"), QStringLiteral("webSheetOpenExternal")};

bool isOpener(const QWidget& widget)
{
    const auto name = widget.objectName();
    return std::ranges::any_of(openerNames, [&](const QString& opener) {
        return opener.endsWith(u'-') ? name.startsWith(opener) : name == opener;
    });
}

// A desktop that opens nothing: an xdg-open first on the search path that fails as the real one
// does without a program for the address.
void failingDesktop(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    const auto program = folder / "xdg-open";
    QFile script(QString::fromStdString(program.string()));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    script.close();
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (folder.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
}

class DemoAccountWalk : public TestSupport::MirroredWindowTest, public ::testing::WithParamInterface<WalkAccount> {
protected:
    DemoAccountWalk() { settings.account = GetParam().account; }

    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(SignedInWindowTest::SetUpTestSuite());
        ASSERT_NO_FATAL_FAILURE(failingDesktop(std::filesystem::temp_directory_path() / ("korvane-walk-desktop-" + std::to_string(::getpid()))));
        // As under make run: the edition names its cloud project, so the web application's addresses are formed.
        savedDeployment() = NativeBrand::current().deployment();
        auto deployment = savedDeployment();
        if (deployment.cloudProjectID.empty()) deployment.cloudProjectID = "korvane-local";
        NativeBrand::setDeployment(NativeBrand::current(), deployment);
        // What korvane-backend serves beside the sign-in and account functions the fixture has.
        auto& local = backend().local;
        CloudBackend::registerAdminFunctions(local);
        CloudBackend::registerRegisterFunctions(local);
        CloudBackend::registerTenantFunctions(local);
        CloudBackend::registerBillingFunctions(local);
        CloudBackend::registerLearningFunctions(local);
        CloudBackend::registerCentralKnowledgeFunctions(local);
        CloudBackend::registerVoiceFunctions(local, std::nullopt);
        CloudBackend::registerAssistantLibraryFunctions(*local);
        CloudBackend::registerGroupFunctions(*local);
        CloudBackend::registerTeacherOversightFunctions(*local);
        CloudBackend::registerProjectFunctions(*local);
        CloudBackend::registerGroupChatFunctions(*local, {});
        serveChatRuns();
    }

    static void TearDownTestSuite()
    {
        NativeBrand::setDeployment(NativeBrand::current(), savedDeployment());
        SignedInWindowTest::TearDownTestSuite();
    }
    static NativeBrand::Deployment& savedDeployment()
    {
        static NativeBrand::Deployment saved;
        return saved;
    }

    WorkspaceWindow& openWalkWindow()
    {
        auto services = workspaceServices();
        auto destinations = std::make_shared<DestinationRegistry>();
        auto console = std::make_shared<Admin::AdminConsoleDestination>();
        Admin::registerConsoleScreens(*console);
        destinations->add(console);
        destinations->add(std::make_shared<TranscriptionDestination>(folder.path() / "recordings", [] {
            return std::optional<LocalRecordingStore::Key>(LocalRecordingStore::Key{});
        }));
        services.destinations = destinations;
        auto& shown = openWindow(services, {.size = {1280, 800}});
        TestSupport::settle(std::chrono::milliseconds(200));
        return shown;
    }

    // The faults of what `root` shows, each a line naming the screen.
    void check(QWidget& root, const std::string& screen, bool english)
    {
        static const QRegularExpression key(QStringLiteral("^[A-Z][A-Z0-9_]*(\\.[A-Za-z0-9_]+)+$"));
        for (const auto& [widget, text] : shownTexts(root)) {
            const auto shown = plain(text);
            if (key.match(shown).hasMatch()) faults.push_back(screen + ": the key " + shown.toStdString());
            if (cutShort(*widget, text)) faults.push_back(screen + ": cut short \"" + shown.toStdString() + "\"");
            if (english && dutchOnlyTexts().contains(shown)) faults.push_back(screen + ": Dutch \"" + shown.toStdString() + "\"");
            // A control the window's edge cuts through.
            if (qobject_cast<QAbstractButton*>(widget) && !insideScrolledArea(*widget, root) &&
                widget->mapTo(widget->window(), QPoint(widget->width(), 0)).x() > widget->window()->width())
                faults.push_back(screen + ": past the edge \"" + shown.toStdString() + "\"");
        }
        for (const auto& cut : cutInViews(root)) faults.push_back(screen + ": " + cut);
        if (window && &root == window.get() && window->workspaceWindow()->sidebar()->isVisible() && sidebarWidth > 0 && window->workspaceWindow()->sidebar()->width() != sidebarWidth)
            faults.push_back(screen + ": the sidebar " + std::to_string(sidebarWidth) + " px wide becomes " +
                             std::to_string(window->workspaceWindow()->sidebar()->width()));
    }

    void look(QWidget& root, const std::string& screen, bool english)
    {
        const auto name = std::string("walk-") + GetParam().name + (english ? "-en-" : "-") + screen + ".png";
        EXPECT_FALSE(TestSupport::grab(root, name, std::chrono::milliseconds(150)).isNull());
        visited.push_back(screen);
        check(root, screen, english);
    }

    // The menu's texts, grabbed; then each enabled entry chosen in turn, except signing out and
    // quitting (they end the walk) and the entries of the unchosen submenus. A menu is made anew
    // when it is about to show and after a change of place, so each entry is looked up again.
    void walkMenu(WorkspaceWindow& shown, QMenu* menu, const std::string& screen, bool english)
    {
        if (!menu) return;
        Q_EMIT menu->aboutToShow();
        QApplication::processEvents();
        static const QRegularExpression key(QStringLiteral("^[A-Z][A-Z0-9_]*(\\.[A-Za-z0-9_]+)+$"));
        std::vector<std::pair<QString, QString>> entries;
        for (auto* action : menu->actions()) {
            if (action->isSeparator()) continue;
            const auto text = plain(action->text());
            if (key.match(text).hasMatch()) faults.push_back(screen + ": the key " + text.toStdString());
            if (english && dutchOnlyTexts().contains(text)) faults.push_back(screen + ": Dutch \"" + text.toStdString() + "\"");
            entries.emplace_back(action->objectName(), action->text());
        }
        menu->adjustSize();
        const auto name = std::string("walk-") + GetParam().name + (english ? "-en-" : "-") + screen + ".png";
        TestSupport::grab(*menu, name);
        visited.push_back(screen);
        const QPointer<QMenu> guard(menu);
        for (const auto& [objectName, text] : entries) {
            if (!guard) return;
            Q_EMIT menu->aboutToShow();
            QApplication::processEvents();
            if (!guard) return;
            QAction* action = nullptr;
            for (auto* candidate : menu->actions())
                if (candidate->objectName() == objectName && candidate->text() == text) action = candidate;
            if (!action || !action->isEnabled()) continue;
            if (auto* submenu = QMenu::menuInAction(action)) {
                if (!unchosenMenus.contains(submenu->objectName()))
                    walkMenu(shown, submenu, screen + "-" + slug(submenu->objectName().isEmpty() ? submenu->title() : submenu->objectName()), english);
                continue;
            }
            if (objectName == QStringLiteral("SHARED.NAVIGATION.LOGOUT") || text == QString::fromStdString(l10n->text("SHARED.NAVIGATION.LOGOUT")) ||
                text == QString::fromStdString(l10n->text("NATIVE.MENU.QUIT")))
                continue;
            openAndClose(shown, *action, screen + "-" + slug(objectName.isEmpty() ? text : objectName), english);
        }
    }

    // Chooses the entry and looks at what it opens: a modal dialog or a popup is grabbed, checked
    // and closed from a timer (its exec() then returns), a window of its own likewise once the
    // entry returned; the main window is looked at too, for the place the entry went to.
    void openAndClose(WorkspaceWindow& shown, QAction& action, const std::string& entry, bool english)
    {
        const auto before = QApplication::topLevelWidgets();
        std::set<QWidget*> seen;
        int opened = 0;
        const auto deal = [&](QWidget* open) {
            if (!open || seen.contains(open)) return;
            seen.insert(open);
            TestSupport::settle(std::chrono::milliseconds(150));
            const auto screen = entry + "-opened" + (opened++ ? "-" + std::to_string(opened) : "");
            look(*open, screen, english);
            walkTabs(*open, *open, screen, english);
            if (auto* dialog = qobject_cast<QDialog*>(open)) dialog->reject();
            else open->close();
        };
        QTimer closer;
        closer.setInterval(100);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            QWidget* open = QApplication::activeModalWidget();
            if (!open) open = QApplication::activePopupWidget();
            // A menu of the walk itself is no dialog of the entry.
            if (open && !qobject_cast<QMenu*>(open)) deal(open);
        });
        closer.start();
        action.trigger();
        TestSupport::settle(std::chrono::milliseconds(300));
        closer.stop();
        // Dealing with one window may delete others the list still names: gather, then deal.
        std::vector<QPointer<QWidget>> fresh;
        for (auto* widget : QApplication::topLevelWidgets())
            if (!before.contains(widget) && widget->isVisible() && !qobject_cast<QMenu*>(widget))
                fresh.emplace_back(widget);
        for (const auto& widget : fresh)
            if (widget && widget->isVisible()) deal(widget);
        if (!window || window->workspaceWindow() != &shown) return;
        if (auto* placeholder = shown.findChild<QLabel*>(QStringLiteral("detailPlaceholder")); placeholder && placeholder->isVisible())
            faults.push_back(entry + ": the placeholder page");
        look(shown, entry, english);
    }

    // Each further tab of the tab bars `root` shows, and each further segment of its segmented
    // switches, picked in turn and looked at.
    void walkTabs(QWidget& root, QWidget& grabbed, const std::string& screen, bool english)
    {
        std::vector<QPointer<QTabBar>> bars;
        for (auto* bar : root.findChildren<QTabBar*>())
            if (bar->isVisibleTo(&root) && bar->count() > 1) bars.emplace_back(bar);
        int number = 0;
        for (const auto& bar : bars) {
            ++number;
            if (!bar) continue;
            const int first = bar->currentIndex();
            for (int tab = 0; bar && tab < bar->count(); ++tab) {
                if (tab == first || !bar->isTabEnabled(tab) || !bar->isTabVisible(tab)) continue;
                bar->setCurrentIndex(tab);
                TestSupport::settle(std::chrono::milliseconds(250));
                look(grabbed, screen + "-tab" + std::to_string(number) + "-" + slug(bar->tabText(tab)), english);
            }
            if (bar) bar->setCurrentIndex(first);
        }
        // Segmented switches (an exclusive group of checkable push or tool buttons): each other
        // segment chosen in turn, then the first one again.
        std::vector<QPointer<QButtonGroup>> groups;
        for (auto* group : root.findChildren<QButtonGroup*>())
            if (group->exclusive() && group->buttons().size() > 1 && std::ranges::all_of(group->buttons(), [&](QAbstractButton* button) {
                    return (qobject_cast<QToolButton*>(button) || qobject_cast<QPushButton*>(button)) && button->isCheckable() &&
                           button->isVisibleTo(&root);
                }))
                groups.emplace_back(group);
        for (const auto& group : groups) {
            ++number;
            if (!group) continue;
            QPointer<QAbstractButton> first = group->checkedButton();
            const auto buttons = group->buttons();
            for (const QPointer<QAbstractButton> button : buttons) {
                if (!button || button == first || !button->isEnabled()) continue;
                button->click();
                TestSupport::settle(std::chrono::milliseconds(250));
                if (button) look(grabbed, screen + "-segment" + std::to_string(number) + "-" + slug(button->text()), english);
            }
            if (first) first->click();
            TestSupport::settle(std::chrono::milliseconds(100));
        }
    }

    // Each button or link of `root` that hands something to the desktop, pressed once a walk: on this
    // desktop it must say what it could not open (or open a window of its own), never nothing.
    void pressOpeners(QWidget& root, const std::string& screen)
    {
        std::vector<QPointer<QWidget>> openers;
        for (auto* widget : root.findChildren<QWidget*>())
            if (isOpener(*widget) && widget->isVisible() && widget->isEnabled() && !pressed.contains(widget->objectName())) openers.emplace_back(widget);
        for (const auto& opener : openers) {
            if (!opener || pressed.contains(opener->objectName())) continue;
            const auto name = opener->objectName();
            pressed.insert(name);
            const auto before = QApplication::topLevelWidgets();
            if (auto* button = qobject_cast<QAbstractButton*>(opener.data())) {
                button->click();
            } else if (auto* label = qobject_cast<QLabel*>(opener.data())) {
                static const QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
                const auto link = href.match(label->text());
                if (!link.hasMatch()) continue;
                Q_EMIT label->linkActivated(link.captured(1));
            }
            QWidget* answer = nullptr;
            SessionTesting::spinUntil([&] {
                for (auto* widget : QApplication::topLevelWidgets())
                    if (!before.contains(widget) && widget->isVisible() && !qobject_cast<QMenu*>(widget)) answer = widget;
                return answer != nullptr;
            });
            const auto entry = screen + "-" + slug(name);
            if (!answer) {
                faults.push_back(entry + ": pressed, it said nothing");
                continue;
            }
            if (answer->objectName() == QStringLiteral("noBrowserDialog")) {
                auto* message = answer->findChild<QLabel*>();
                auto* address = answer->findChild<QLineEdit*>(QStringLiteral("noBrowserAddress"));
                if (!message || message->text().isEmpty() || !address || address->text().isEmpty())
                    faults.push_back(entry + ": the refusal names nothing to copy");
                told.push_back(name.toStdString());
            }
            look(*answer, entry + "-answer", false);
            if (auto* dialog = qobject_cast<QDialog*>(answer)) dialog->reject();
            else answer->close();
            TestSupport::settle();
        }
    }

    void walkConsole(WorkspaceWindow& shown, bool english)
    {
        auto* adminScreen = qobject_cast<Admin::AdminScreen*>(shown.providedScreen());
        auto* console = adminScreen ? adminScreen->root() : nullptr;
        ASSERT_NE(console, nullptr) << "the console is the administration destination's screen";
        ASSERT_TRUE(SessionTesting::spinUntil([&] { return console->workspace()->admin().loaded(); }));
        TestSupport::settle(std::chrono::milliseconds(200));
        auto* sections = console->sectionList();
        std::vector<int> routes;
        for (int row = 0; row < sections->count(); ++row)
            if (const auto route = sections->item(row)->data(Qt::UserRole + 1); route.isValid()) routes.push_back(route.toInt());
        EXPECT_GT(routes.size(), 3u) << "an administrator's console offers its sections";
        for (const int value : routes) {
            const auto route = static_cast<AdminRoute>(value);
            QListWidgetItem* item = nullptr;
            for (int row = 0; row < sections->count() && !item; ++row)
                if (sections->item(row)->data(Qt::UserRole + 1).toInt() == value) item = sections->item(row);
            if (!item) continue;
            sections->scrollToItem(item);
            QTest::mouseClick(sections->viewport(), Qt::LeftButton, {}, sections->visualItemRect(item).center());
            TestSupport::settle(std::chrono::milliseconds(250));
            const auto screen = "console-" + std::string(Admin::slug(route));
            auto* current = console->currentScreen();
            ASSERT_NE(current, nullptr) << screen;
            if (!unavailableRoutes.contains(route) && current->objectName() == QStringLiteral("adminUnavailable"))
                faults.push_back(screen + ": the placeholder page");
            look(shown, screen, english);
            if (!english) pressOpeners(*current, screen);
            walkTabs(*current, shown, screen, english);
        }
    }

    void walk(bool english)
    {
        auto& shown = openWalkWindow();
        auto& workspace = shown.workspace();
        sidebarWidth = shown.sidebar()->width();
        look(shown, "start", english);
        using Kind = Destination::Kind;
        for (const auto kind : {Kind::projects, Kind::history, Kind::transcription, Kind::assistants, Kind::files,
                                Kind::knowledge, Kind::groups, Kind::groupChats, Kind::weeklyReports, Kind::aiAlerts,
                                Kind::news, Kind::account, Kind::support, Kind::admin}) {
            const auto* model = shown.sidebar()->model();
            const int row = model->rowOf({kind, {}});
            if (row < 0 && kind != Kind::account && kind != Kind::news) continue;
            workspace.setDestination({kind, {}});
            // A page an organisation can close shows once its closed-mode check answered.
            (void)SessionTesting::spinUntil([&] { return !shown.access()->closedMode().checking(); });
            TestSupport::settle(std::chrono::milliseconds(300));
            const auto screen = destinationName(kind);
            if (auto* placeholder = shown.findChild<QLabel*>(QStringLiteral("detailPlaceholder")); placeholder && placeholder->isVisible())
                faults.push_back(screen + ": the placeholder page");
            if (kind == Kind::admin) {
                walkConsole(shown, english);
                continue;
            }
            look(shown, screen, english);
            if (!english) pressOpeners(shown, screen);
            if (auto* page = shown.providedScreen(); page && page->isVisible()) walkTabs(*page, shown, screen, english);
            else walkTabs(shown, shown, screen, english);
        }
        // The window's own menus, then the menu bar the program puts above it; its settings entry
        // opens the program's settings window.
        SettingsView::install({session.get(), l10n.get(), defaults.defaults(), {}, {}, {}, {}, {}, {}});
        workspace.setDestination({Kind::start, {}});
        TestSupport::settle(std::chrono::milliseconds(200));
        walkMenu(shown, shown.sidebar()->profileButton()->menu(), "profile-menu", english);
        walkMenu(shown, shown.sidebar()->helpButton()->menu(), "help-menu", english);
        AppMenuBar bar(*l10n);
        QApplication::processEvents();
        for (auto* menu : bar.findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
            if (!menu->menuAction() || bar.actions().indexOf(menu->menuAction()) < 0) continue;
            Q_EMIT menu->aboutToShow();
            walkMenu(shown, menu, "menu-" + slug(menu->title()), english);
            workspace.setDestination({Kind::start, {}});
            TestSupport::settle(std::chrono::milliseconds(150));
        }
    }

    std::vector<std::string> visited;
    std::vector<std::string> faults;
    int sidebarWidth = 0;
    // The openers pressed, by object name, and those that said what they could not open.
    std::set<QString> pressed;
    std::vector<std::string> told;
};

TEST_P(DemoAccountWalk, EveryReachableScreenShowsItsOwnTextsWhole)
{
    walk(false);
    window.reset();
    // As after the restart the language change asks for: the window's and the program's texts in English.
    const auto before = TranslationLanguage::shared()->value();
    language->choose("en");
    TranslationLanguage::shared()->choose("en");
    walk(true);
    window.reset();
    TranslationLanguage::shared()->choose(before);
    EXPECT_GT(visited.size(), 8u);
    std::string saidWhy;
    for (const auto& name : told) saidWhy += " " + name;
    std::cout << "openers that said what they could not open:" << saidWhy << "\n";
    std::string all;
    for (const auto& fault : faults) all += "\n  " + fault;
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults on the walk:" << all;
}

// A call that fails on the backend lands in the caller's logbook, which the help menu's Logbook reads.
class FailedCallLogbook : public TestSupport::SignedInWindowTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(SignedInWindowTest::SetUpTestSuite());
        backend().local->functionRegistry().registerFunction(
            "maakLesplan",
            [](const DesktopCore::AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
                -> std::expected<DesktopCore::AnyValue, CloudBackend::BackendError> {
                return std::unexpected(CloudBackend::functionsError(CloudBackend::StatusCode::unavailable, "het taalmodel antwoordt niet"));
            });
        backend().local->functionRegistry().registerFunction(
            "maakQuiz",
            [](const DesktopCore::AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
                -> std::expected<DesktopCore::AnyValue, CloudBackend::BackendError> { return DesktopCore::AnyValue::map({}); });
    }
};

TEST_F(FailedCallLogbook, AFailedCallIsTheCallersOwnEntryAndASuccessIsNone)
{
    const auto call = [this](const char* name) {
        auto future = std::async(std::launch::async, [this, name] {
            return rest->functions("europe-west1")->callable(name).call(DesktopCore::AnyValue::map({}));
        });
        SessionTesting::spinUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return future.get();
    };
    EXPECT_FALSE(call("maakLesplan"));
    EXPECT_TRUE(call("maakQuiz"));
    LogbookModel logbook(
        [local = backend().local](std::optional<std::string_view> name) { return local->firestore(name.value_or(CloudBackend::defaultDatabaseName)); },
        *session->context());
    logbook.reload();
    ASSERT_TRUE(SessionTesting::spinUntil([&] { return !logbook.items().empty(); })) << "the failure is logged";
    QTest::qWait(200);
    ASSERT_EQ(logbook.items().size(), 1u) << "the success is not";
    const auto& entry = logbook.items().front();
    EXPECT_EQ(entry.function, "maakLesplan");
    EXPECT_EQ(entry.message, "het taalmodel antwoordt niet");
    EXPECT_TRUE(entry.error.has_value());
    EXPECT_TRUE(entry.created.has_value());
}

// A seeded document's field as plain JSON: typed fields ({"stringValue": ...}) unwrapped.
QJsonValue seedField(const QJsonObject& document, const QString& name)
{
    if (document.contains(QStringLiteral("data"))) return document[QStringLiteral("data")].toObject()[name];
    const auto typed = document[QStringLiteral("fields")].toObject()[name].toObject();
    return typed.isEmpty() ? QJsonValue() : *typed.begin();
}

std::vector<QJsonObject> seedDocuments()
{
    std::vector<QJsonObject> documents;
    const QDir seed(QString::fromUtf8(std::getenv("KORVANE_DEMO_SEED")));
    for (const auto& name : seed.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(seed.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const auto& document : QJsonDocument::fromJson(file.readAll()).object()[QStringLiteral("documents")].toArray())
            documents.push_back(document.toObject());
    }
    return documents;
}

QString collectionOf(const QJsonObject& document)
{
    const auto path = document[QStringLiteral("path")].toString().split(u'/');
    return path.size() == 2 ? path.front() : QString();
}

// The console's account column and the teacher's history icon read a person's "heeftAccount": it
// must agree with the accounts there are, or the screens contradict each other.
TEST(DemoSeedContent, APersonHasAnAccountExactlyWhenTheSeedHoldsOne)
{
    const auto documents = seedDocuments();
    // The console lists a tenant's accounts by the tenant in their metadata.
    std::set<std::pair<QString, QString>> accounts;
    for (const auto& document : documents)
        if (collectionOf(document) == QStringLiteral("accounts"))
            accounts.emplace(seedField(document, QStringLiteral("_fl_meta_")).toObject()[QStringLiteral("fields")].toObject()
                                 [QStringLiteral("locale")].toObject()[QStringLiteral("stringValue")].toString(),
                             seedField(document, QStringLiteral("email")).toString().toLower());
    int people = 0;
    for (const auto& document : documents) {
        const auto collection = collectionOf(document);
        if (collection != QStringLiteral("leerlingen") && collection != QStringLiteral("medewerkers")) continue;
        const auto email = seedField(document, QStringLiteral("email")).toString().toLower();
        if (email.isEmpty()) continue;
        ++people;
        const auto tenant = document[QStringLiteral("database")].toString();
        EXPECT_EQ(seedField(document, QStringLiteral("heeftAccount")).toBool(), accounts.contains({tenant, email}))
            << document[QStringLiteral("path")].toString().toStdString() << " " << email.toStdString();
    }
    EXPECT_GT(people, 20);
}

// What the demo shows reads as a school's own work: no numbered filler in the chats, no course
// that announces more modules than it lists.
TEST(DemoSeedContent, ChatsAndCoursesReadAsRealContent)
{
    static const QRegularExpression filler(QStringLiteral("^(Vraag|Antwoord) demo-"));
    static const QRegularExpression modules(QStringLiteral("\\b(een|twee|drie|vier|vijf|zes|zeven|acht) modules\\b"));
    const std::map<QString, int> numbers{{"een", 1}, {"twee", 2}, {"drie", 3}, {"vier", 4}, {"vijf", 5}, {"zes", 6}, {"zeven", 7}, {"acht", 8}};
    int messages = 0;
    for (const auto& document : seedDocuments()) {
        const auto path = document[QStringLiteral("path")].toString().toStdString();
        if (collectionOf(document) == QStringLiteral("chatberichten")) {
            ++messages;
            for (const auto* field : {"prompt", "response"})
                EXPECT_FALSE(filler.match(seedField(document, QLatin1String(field)).toString()).hasMatch()) << path << " " << field;
        }
        if (const auto match = modules.match(seedField(document, QStringLiteral("beschrijving")).toString()); match.hasMatch()) {
            EXPECT_EQ(seedField(document, QStringLiteral("skilltrees")).toArray().size(), numbers.at(match.captured(1))) << path;
        }
    }
    EXPECT_GT(messages, 30);
}

// A seeded value as plain JSON, typed or not: maps and arrays unwrapped all the way down.
QJsonValue plainValue(const QJsonValue& value)
{
    if (value.isArray()) {
        QJsonArray items;
        for (const auto& item : value.toArray()) items.append(plainValue(item));
        return items;
    }
    if (!value.isObject()) return value;
    const auto object = value.toObject();
    if (object.size() == 1 && object.begin().key().endsWith(QStringLiteral("Value"))) {
        const auto inner = *object.begin();
        if (object.contains(QStringLiteral("mapValue"))) return plainValue(inner.toObject()[QStringLiteral("fields")]);
        if (object.contains(QStringLiteral("arrayValue"))) return plainValue(inner.toObject()[QStringLiteral("values")]);
        return inner;
    }
    QJsonObject fields;
    for (auto it = object.begin(); it != object.end(); ++it) fields[it.key()] = plainValue(*it);
    return fields;
}

QJsonValue plainField(const QJsonObject& document, const QString& name)
{
    return plainValue(document.contains(QStringLiteral("data")) ? document[QStringLiteral("data")].toObject()[name]
                                                                 : document[QStringLiteral("fields")].toObject()[name]);
}

// A lesson offered as a worksheet opens on questions about its subject: with no sheet of its own the
// first sheet is made from the lesson's name, and every question then restates the title.
TEST(DemoSeedContent, EveryWorksheetLessonHasItsOwnQuestions)
{
    const auto documents = seedDocuments();
    std::map<std::pair<QString, QString>, QJsonObject> sheets;
    for (const auto& document : documents)
        if (collectionOf(document) == QStringLiteral("lesWerkbladen"))
            sheets[{document[QStringLiteral("database")].toString(), document[QStringLiteral("path")].toString().section(u'/', 1)}] =
                plainField(document, QStringLiteral("inhoud")).toObject();
    int lessons = 0;
    for (const auto& document : documents) {
        if (collectionOf(document) != QStringLiteral("lessen")) continue;
        if (plainField(document, QStringLiteral("lesvorm")).toObject()[QStringLiteral("werkblad")] != QJsonValue(true)) continue;
        ++lessons;
        const auto id = document[QStringLiteral("path")].toString().section(u'/', 1);
        const auto name = plainField(document, QStringLiteral("naam")).toString();
        const auto sheet = sheets.find({document[QStringLiteral("database")].toString(), id});
        ASSERT_NE(sheet, sheets.end()) << id.toStdString() << " offers a worksheet but has none";
        const auto tasks = sheet->second[QStringLiteral("opdrachten")].toArray();
        EXPECT_GE(tasks.size(), 3) << id.toStdString();
        for (const auto& task : tasks) {
            const auto question = task.toObject()[QStringLiteral("opdracht")].toString();
            EXPECT_FALSE(question.isEmpty()) << id.toStdString();
            EXPECT_FALSE(question.contains(name, Qt::CaseInsensitive)) << id.toStdString() << ": " << question.toStdString();
        }
    }
    EXPECT_GE(lessons, 3);
}

// A demo file whose processing failed says why, as the list shows it: no bare "something went wrong".
TEST(DemoSeedContent, AFailedDemoFileNamesItsCause)
{
    int failed = 0;
    for (const auto& document : seedDocuments()) {
        if (collectionOf(document) != QStringLiteral("bestanden") || plainField(document, QStringLiteral("status")) != QJsonValue("error")) continue;
        ++failed;
        const auto message = plainField(document, QStringLiteral("statusBericht")).toString();
        const auto parsed = ProcessingMessage::parse(message.toStdString());
        ASSERT_TRUE(parsed.has_value()) << document[QStringLiteral("path")].toString().toStdString();
        EXPECT_NE(parsed->key, "FILE_PROCESSING.UNKNOWN_ERROR") << document[QStringLiteral("path")].toString().toStdString();
    }
    EXPECT_GT(failed, 0);
}

// A pupil trying the demo finds work of her own, as the teacher does: chats she started, each with a
// message in it, a file among her files and a transcript among her transcripts.
TEST(DemoSeedContent, EveryDemoPupilHasChatsFilesAndTranscriptsOfHerOwn)
{
    std::vector<QString> pupils;
    const QDir seed(QString::fromUtf8(std::getenv("KORVANE_DEMO_SEED")));
    for (const auto& name : seed.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(seed.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const auto& user : QJsonDocument::fromJson(file.readAll()).object()[QStringLiteral("users")].toArray())
            if (user[QStringLiteral("customClaims")][QStringLiteral("leerling")] == QJsonValue(true))
                pupils.push_back(user[QStringLiteral("uid")].toString());
    }
    ASSERT_FALSE(pupils.empty());
    const auto documents = seedDocuments();
    for (const auto& pupil : pupils) {
        std::set<QString> chats;
        for (const auto& document : documents)
            if (collectionOf(document) == QStringLiteral("chats") &&
                plainField(document, QStringLiteral("_fl_meta_")).toObject()[QStringLiteral("createdBy")] == QJsonValue(pupil))
                chats.insert(QStringLiteral("chats/") + document[QStringLiteral("path")].toString().section(u'/', 1));
        EXPECT_FALSE(chats.empty()) << pupil.toStdString() << " has no chats";
        std::set<QString> answered;
        for (const auto& document : documents)
            if (collectionOf(document) == QStringLiteral("chatberichten"))
                if (const auto chat = plainField(document, QStringLiteral("chat")).toString().section(QStringLiteral("/documents/"), 1); chats.contains(chat))
                    answered.insert(chat);
        EXPECT_EQ(answered, chats) << pupil.toStdString() << ": every chat holds a message";
        EXPECT_TRUE(std::ranges::any_of(documents, [&](const QJsonObject& document) {
            return collectionOf(document) == QStringLiteral("bestanden") && plainField(document, QStringLiteral("ownerUid")) == QJsonValue(pupil);
        })) << pupil.toStdString() << " has no files";
        EXPECT_TRUE(std::ranges::any_of(documents, [&](const QJsonObject& document) {
            return document[QStringLiteral("path")].toString().startsWith(QStringLiteral("accounts/%1/transcripties/").arg(pupil));
        })) << pupil.toStdString() << " has no transcripts";
    }
}

// The console's usage and budget rows name the school a cost was made at: one of its tenant's own
// schools, or the reports contradict the school list. (An environment without schools yet is measured
// under its own name.)
TEST(DemoSeedContent, CostsNameSchoolsTheirTenantHas)
{
    const auto documents = seedDocuments();
    std::map<QString, std::set<QString>> schools;
    for (const auto& document : documents)
        if (collectionOf(document) == QStringLiteral("scholen"))
            schools[document[QStringLiteral("database")].toString()].insert(plainField(document, QStringLiteral("naam")).toString());
    int named = 0;
    for (const auto& document : documents) {
        const auto collection = collectionOf(document);
        const auto tenant = collection == QStringLiteral("usageMeasurements") ? plainField(document, QStringLiteral("tenant")).toString()
                            : collection == QStringLiteral("budgetCosts")     ? document[QStringLiteral("database")].toString()
                                                                              : QString();
        const auto school = plainField(document, QStringLiteral("schoolName")).toString();
        if (tenant.isEmpty() || school.isEmpty() || !schools.contains(tenant)) continue;
        ++named;
        EXPECT_TRUE(schools.at(tenant).contains(school)) << document[QStringLiteral("path")].toString().toStdString() << ": " << school.toStdString();
    }
    EXPECT_GT(named, 5);
}

// The platform's usage and the school's budget tell one story: per month, school and model the same
// requests, and the same amount once dollars are converted at the budget's rate. The newest month
// with chats is the running one, whose costs are undated; every earlier month with chats has its own.
TEST(DemoSeedContent, UsageAndBudgetCostsAgreePerMonthSchoolAndModel)
{
    const auto documents = seedDocuments();
    double rate = 0;
    for (const auto& document : documents)
        if (document[QStringLiteral("path")] == QJsonValue("budgetSettings/costs")) rate = plainField(document, QStringLiteral("usdToEur")).toDouble();
    ASSERT_GT(rate, 0);
    using Key = std::tuple<QString, QString, QString>; // month, school, model
    std::map<Key, std::pair<qint64, double>> measured, budgeted;
    std::set<QString> costMonths;
    for (const auto& document : documents) {
        const auto text = [&](const char* key) { return plainField(document, QString::fromLatin1(key)).toString(); };
        const Key key{text("month"), text("schoolName"), text("model")};
        const auto requests = plainField(document, QStringLiteral("requests")).toInteger();
        const auto collection = collectionOf(document);
        if (collection == QStringLiteral("usageMeasurements") && text("tenant") == QStringLiteral("demoschool") && !text("schoolName").isEmpty()) {
            measured[key].first += requests;
            measured[key].second += text("amount").toDouble() * (text("currency") == QStringLiteral("usd") ? rate : 1.0);
        } else if (collection == QStringLiteral("budgetCosts")) {
            budgeted[key].first += requests;
            budgeted[key].second += text("amountEur").toDouble();
            if (!text("month").isEmpty()) costMonths.insert(text("month"));
        }
    }
    ASSERT_GT(budgeted.size(), 5U);
    EXPECT_EQ(measured.size(), budgeted.size());
    for (const auto& [key, sum] : budgeted) {
        const auto name = (std::get<0>(key) + u' ' + std::get<1>(key) + u' ' + std::get<2>(key)).toStdString();
        ASSERT_TRUE(measured.contains(key)) << name << " is budgeted but not measured";
        EXPECT_EQ(measured.at(key).first, sum.first) << name;
        EXPECT_NEAR(measured.at(key).second, sum.second, 1e-9) << name;
    }
    std::set<QString> chatMonths;
    for (const auto& document : documents)
        if (collectionOf(document) == QStringLiteral("chats"))
            chatMonths.insert(plainField(document, QStringLiteral("_fl_meta_")).toObject()[QStringLiteral("createdDate")].toString().left(7));
    chatMonths.erase(QString());
    ASSERT_GT(chatMonths.size(), 1U);
    chatMonths.erase(std::prev(chatMonths.end()));
    for (const auto& month : chatMonths) EXPECT_TRUE(costMonths.contains(month)) << month.toStdString() << " has chats but no costs";
}

// A demo runs without the internet: every video of the hub, its courses and the schools plays a film
// of the demo storage, each its own (an exercise on a film is a video of its own too).
TEST(DemoSeedContent, EveryDemoVideoPlaysItsOwnFilmFromTheDemoStorage)
{
    const auto documents = seedDocuments();
    std::map<QString, QString> mediaPaths; // media record id -> its object's name
    std::set<QString> objects;
    for (const auto& document : documents)
        if (collectionOf(document) == QStringLiteral("fl_files"))
            mediaPaths[document[QStringLiteral("path")].toString().section(u'/', 1)] = plainField(document, QStringLiteral("path")).toString();
    const QDir seed(QString::fromUtf8(std::getenv("KORVANE_DEMO_SEED")));
    for (const auto& name : seed.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(seed.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const auto& object : QJsonDocument::fromJson(file.readAll()).object()[QStringLiteral("objects")].toArray())
            objects.insert(object.toObject()[QStringLiteral("name")].toString());
    }
    std::set<QString> videoDocuments;
    for (const auto& document : documents)
        if (collectionOf(document) == QStringLiteral("videos")) videoDocuments.insert(document[QStringLiteral("path")].toString());
    std::map<QString, QString> films; // film -> the video that plays it
    int videos = 0;
    for (const auto& document : documents) {
        const auto collection = collectionOf(document);
        const auto name = document[QStringLiteral("path")].toString().toStdString();
        // A hub video plays the video document it names: its "videoReference", else its own id.
        if (collection == QStringLiteral("documentatie") && plainField(document, QStringLiteral("linkType")) == QJsonValue("video")) {
            ++videos;
            auto named = plainField(document, QStringLiteral("videoReference")).toString().section(QStringLiteral("/documents/"), 1);
            if (named.isEmpty()) named = QStringLiteral("videos/") + document[QStringLiteral("path")].toString().section(u'/', 1);
            EXPECT_TRUE(videoDocuments.contains(named)) << name << " names no video document " << named.toStdString();
            continue;
        }
        if (collection != QStringLiteral("videos")) continue;
        ++videos;
        EXPECT_TRUE(plainField(document, QStringLiteral("youtubeId")).toString().isEmpty()) << name << " needs the internet";
        const auto dutch = plainField(document, QStringLiteral("videoFiles")).toObject()[QStringLiteral("nl")].toArray();
        ASSERT_FALSE(dutch.isEmpty()) << name << " has no film";
        const auto media = dutch.first().toObject()[QStringLiteral("id")].toString();
        ASSERT_TRUE(mediaPaths.contains(media)) << name << ": no media record " << media.toStdString();
        EXPECT_TRUE(objects.contains(mediaPaths.at(media))) << name << ": nothing stored at " << mediaPaths.at(media).toStdString();
        const auto [played, first] = films.emplace(media, document[QStringLiteral("path")].toString());
        EXPECT_TRUE(first) << name << " plays the film of " << played->second.toStdString();
    }
    EXPECT_GT(videos, 10);
}

// A news item whose button plays a video announces that video, not another topic.
TEST(DemoSeedContent, ANewsVideoIsTheOneItsItemAnnounces)
{
    const auto documents = seedDocuments();
    std::map<QString, QString> titles;
    for (const auto& document : documents)
        titles[document[QStringLiteral("path")].toString()] = plainField(document, QStringLiteral("titel")).toString();
    int videos = 0;
    for (const auto& document : documents) {
        if (collectionOf(document) != QStringLiteral("nieuws") || plainField(document, QStringLiteral("linkType")) != QJsonValue("video")) continue;
        const auto linked = plainField(document, QStringLiteral("videoReference")).toString().section(QStringLiteral("/documents/"), 1);
        ASSERT_TRUE(titles.contains(linked)) << document[QStringLiteral("path")].toString().toStdString();
        ++videos;
        EXPECT_TRUE(plainField(document, QStringLiteral("titel")).toString().contains(titles.at(linked), Qt::CaseInsensitive))
            << document[QStringLiteral("path")].toString().toStdString() << " plays \"" << titles.at(linked).toStdString() << "\"";
    }
    EXPECT_GT(videos, 0);
}

INSTANTIATE_TEST_SUITE_P(DemoAccounts, DemoAccountWalk, ::testing::ValuesIn(walkAccounts),
                         [](const ::testing::TestParamInfo<WalkAccount>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Korvane
