// The knowledge hub reached from the sidebar in the signed-in window as the demo teacher, with
// korvane-backend's assistant library, offscreen, and the look-ups its window tests share.

#pragma once

#include "CloudBackend/Server/AssistantLibraryFunctions.h"
#include "Korvane/Knowledge/MediaCard.h"
#include "Korvane/Knowledge/KnowledgeContent.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "support/MirroredWindowTest.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <string>
#include <vector>

namespace Korvane {

class KnowledgeWindow : public TestSupport::MirroredWindowTest {
protected:
    static void SetUpTestSuite()
    {
        SignedInWindowTest::SetUpTestSuite();
        // The assistants views read the library as korvane-backend serves it.
        CloudBackend::registerAssistantLibraryFunctions(*backend().local);
    }
    // Kennisbank from the sidebar's entry, loaded.
    KnowledgeContent& openHub()
    {
        auto& shown = openWindow();
        const auto& entries = shown.workspace().navigationEntries();
        const auto entry = std::ranges::find(entries, std::string("SHARED.NAVIGATION.KENNISBANK"), &NavigationEntry::titleKey);
        EXPECT_NE(entry, entries.end()) << "the sidebar offers Kennisbank";
        shown.workspace().setDestination(entry->destination);
        QApplication::processEvents();
        // The screen takes its model once it is shown.
        SessionTesting::spinUntil([&] { return shown.knowledgeContent() != nullptr; });
        auto* screen = shown.knowledgeContent();
        EXPECT_NE(screen, nullptr);
        EXPECT_TRUE(SessionTesting::spinUntil([&] { return screen->model().state().loaded && !screen->model().loading(); }));
        TestSupport::settle();
        return *screen;
    }
    static int noteRows(const QListWidget& rows)
    {
        int found = 0;
        for (int row = 0; row < rows.count(); ++row)
            if (auto* widget = rows.itemWidget(rows.item(row)); widget && widget->objectName().startsWith(QStringLiteral("note:"))) ++found;
        return found;
    }
    static QStringList plainRows(const QListWidget& rows)
    {
        QStringList texts;
        for (int row = 0; row < rows.count(); ++row)
            if (!rows.itemWidget(rows.item(row))) texts << rows.item(row)->text();
        return texts;
    }
    static MediaCards* cardGrid(KnowledgeContent& hub)
    {
        if (!hub.mediaPage() || !hub.mediaPage()->isVisible() || !hub.mediaPage()->widget()) return nullptr;
        return hub.mediaPage()->widget()->findChild<MediaCards*>();
    }
    // Every card of the shown grid, made as a person scrolls down to them; then back at the top.
    static std::vector<MediaCard*> everyCard(KnowledgeContent& hub)
    {
        auto* grid = cardGrid(hub);
        if (!grid) return {};
        auto* bar = hub.mediaPage()->verticalScrollBar();
        for (int step = 0; step < 40 && grid->cards().size() < grid->entryCount(); ++step) {
            bar->setValue(bar->maximum());
            TestSupport::settle();
        }
        bar->setValue(0);
        TestSupport::settle();
        std::vector<MediaCard*> found;
        for (auto* card : grid->cards())
            if (auto* shown = qobject_cast<MediaCard*>(card)) found.push_back(shown);
        return found;
    }
    static int rowsShowing(const QListWidget& rows, const QString& title)
    {
        int found = 0;
        for (int row = 0; row < rows.count(); ++row)
            if (auto* widget = rows.itemWidget(rows.item(row)); widget && TestSupport::widgetWithText<QLabel>(*widget, title)) ++found;
        return found;
    }
};

} // namespace Korvane
