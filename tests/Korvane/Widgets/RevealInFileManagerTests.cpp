// "Show in folder" against a fake org.freedesktop.FileManager1 on a private session bus: the folders
// that exist go in one ShowItems request, in order, as file URIs; the missing one is left out.

#include "Korvane/KorvaneTests.h"
#include "Korvane/Widgets/RevealInFileManager.h"

#include "support/PrivateSessionBus.h"
#include "support/TemporaryFolder.h"
#include "support/WidgetApplication.h"

#include <QApplication>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

// The class info gives the object its D-Bus interface name, without which the exported slot would
// appear under a name derived from the class. Q_OBJECT in a source file is also why the moc output
// is included at the end.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // One entry for each call received, so the size counts requests and not folders.
    std::vector<QStringList> shown;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        (void)startupId;
        shown.push_back(uris);
    }
};

TEST(RevealInFileManager, TheFoldersThatExistGoToTheFileManagerInOneRequest)
{
    TestSupport::application();
    TestSupport::PrivateSessionBus bus;
    if (!bus.isRunning()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    // One connection owns the service and the other sends to it, so the request really crosses the
    // bus.
    auto desktop = bus.connect("desktop");
    auto window = bus.connect("window");
    FakeFileManager manager;
    // The name and the object must both be registered before the call, or the request has nobody
    // to reach.
    ASSERT_TRUE(desktop.registerService("org.freedesktop.FileManager1"));
    ASSERT_TRUE(desktop.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));

    TestSupport::TemporaryFolder folder;
    const auto first = folder.path() / "hoofdmap";
    const auto second = folder.path() / "bijlagen";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    // "weg" is never created and stands between the two real folders, so the result shows both
    // that it is dropped and that the order is kept.
    Korvane::revealInFileManager({first.string(), (folder.path() / "weg").string(), second.string()}, window);
    // The slot runs on this thread, from the event loop, so waiting without processing events
    // would never see the call.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !manager.shown.empty(); }, std::chrono::seconds(10)));
    ASSERT_EQ(manager.shown.size(), 1u);
    EXPECT_EQ(manager.shown.front(), (QStringList{QUrl::fromLocalFile(QString::fromStdString(first.string())).toString(),
                                                  QUrl::fromLocalFile(QString::fromStdString(second.string())).toString()}));

    // None exists: nothing is asked of the file manager.
    Korvane::revealInFileManager({(folder.path() / "weg").string()}, window);
    QCoreApplication::processEvents();
    // Still the one request from before; an empty list sent to the file manager would have made it
    // two.
    EXPECT_EQ(manager.shown.size(), 1u);
}

#include "RevealInFileManagerTests.moc"
