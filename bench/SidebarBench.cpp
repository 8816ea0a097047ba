// The sidebar with 10,000 chats: the first paint after a listener result arrives, and one scroll step.

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Window/SidebarView.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Local/LocalBackend.h"

#include <QApplication>
#include <QListView>
#include <QPixmap>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace Korvane;

// Measures painting and scrolling a sidebar that holds a long chat list, drawn on Qt's offscreen
// platform so that no display is needed. The application object must exist before any widget, so
// both benchmarks call for it first; it is created once and never destroyed, and its arguments are
// static because Qt keeps referring to them. A fixture then joins a local backend, a workspace
// model and the view. Chats go into the workspace's chat model, and a forced repaint makes the
// view draw them within the measured time.
QApplication& application()
{
    static int argc = 1;
    static char name[] = "korvane-bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto* app = new QApplication(argc, argv);
    return *app;
}

std::vector<ChatSummary> chats(int count)
{
    std::vector<ChatSummary> list;
    list.reserve(static_cast<std::size_t>(count));
    // Counts down, so the list starts with the newest chat: i is also the number of minutes in
    // lastModified.
    for (int i = count; i-- > 0;) {
        ChatSummary chat;
        chat.id = "chat-" + std::to_string(i);
        chat.titel = "Chat over onderwerp " + std::to_string(i);
        chat.lastModified = ChatSummary::TimePoint(std::chrono::minutes(29'000'000 + i));
        // 1,500 folders for 10,000 chats, six or seven chats in each.
        chat.workingDirectory = "/home/u/projecten/map-" + std::to_string(i % 1500);
        // Pins 104 of 10,000 chats: 0, 97, 194 and on to 9,991.
        chat.pinned = i % 97 == 0;
        list.push_back(std::move(chat));
    }
    return list;
}

struct Sidebar {
    Sidebar()
        : defaults(std::make_shared<DesktopCore::UserDefaults>(std::filesystem::temp_directory_path() / "korvane-sidebar-bench.json")),
          l10n(std::make_shared<TranslationLanguage>(defaults, std::make_shared<CoreLanguagePlatform>(), TranslationCatalogs::shared()))
    {
        WorkspaceModel::Environment environment;
        environment.context.uid = "u1";
        environment.context.tenant.tenant = "t1";
        environment.chats.uid = "u1";
        environment.chats.tenant = "t1";
        backend = *CloudBackend::LocalBackend::open();
        // The lambda holds its own shared pointer, so the backend lives as long as the workspace
        // can ask for a database.
        environment.chats.databases = [local = backend](std::optional<std::string_view> name) {
            return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
        };
        environment.edition = DesktopBrand::school;
        environment.resolveFolder = [](const std::string&) { return std::nullopt; };
        workspace = std::make_unique<WorkspaceModel>(std::move(environment));
        view = std::make_unique<SidebarView>(*workspace, l10n);
        view->resize(272, 760);
        view->show();
        // Lets the showing and first layout of the empty window finish here, outside the first
        // paint being timed.
        QApplication::processEvents();
    }
    // repaint() draws before it returns; update() would only queue the work for the event loop.
    void paint() { view->list()->viewport()->repaint(); }

    // The order matters: l10n is initialised from defaults, and view, declared last, is destroyed
    // before the workspace it refers to.
    std::shared_ptr<DesktopCore::UserDefaults> defaults;
    L10n l10n;
    std::shared_ptr<CloudBackend::LocalBackend> backend;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<SidebarView> view;
};

void BM_SidebarFirstPaint(benchmark::State& state)
{
    application();
    const auto list = chats(10'000);
    for (auto _ : state) {
        state.PauseTiming();
        Sidebar sidebar;
        state.ResumeTiming();
        sidebar.workspace->chats().setCloudChats(list);
        sidebar.paint();
    }
}
BENCHMARK(BM_SidebarFirstPaint)->Unit(benchmark::kMillisecond);

void BM_SidebarScrollStep(benchmark::State& state)
{
    application();
    Sidebar sidebar;
    sidebar.workspace->chats().setCloudChats(chats(10'000));
    sidebar.paint();
    auto* bar = sidebar.view->list()->verticalScrollBar();
    int direction = 1;
    for (auto _ : state) {
        // Turns round within one step of the bottom and again at the top, so each iteration has
        // somewhere to scroll to. At the top the second test wins and sends it down.
        if (bar->value() >= bar->maximum() - bar->singleStep()) direction = -1;
        if (bar->value() <= bar->minimum()) direction = 1;
        bar->setValue(bar->value() + direction * bar->singleStep());
        sidebar.paint();
    }
    state.counters["rows"] = sidebar.view->model()->rowCount();
}
BENCHMARK(BM_SidebarScrollStep)->Unit(benchmark::kMicrosecond);

} // namespace
