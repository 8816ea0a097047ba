/*
 * Provides the fakes and the base fixture for tests that build a `WorkspaceModel` without real
 * runs or voice. The fixture prepares English texts and settings in a temporary folder, and
 * `workspace()` assembles a model from whatever the fixture's members hold at that moment. The
 * model shares the fakes and the manual clock with the test, which sets their public fields, calls
 * `notify()` to announce the change and reads back what was recorded.
 */
#pragma once

#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include "DesktopCore/UserDefaults.h"

#include <gtest/gtest.h>

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Korvane::Testing {

// The coordinator as the menus see it: which chats are busy, and what was stopped.
class FakeRunControl : public RunControl {
public:
    bool isBusy(const std::string& chatId) const override { return busy.contains(chatId); }
    void stop(const std::string& chatId) override { stopped.push_back(chatId); }
    void observe(QObject* context, std::function<void()> changed) override
    {
        // Borrows a signal that QObject already has, so the fake needs no signal of its own. The
        // connection is bound to `context` and ends when that object is destroyed.
        QObject::connect(&notifier, &QObject::objectNameChanged, context, std::move(changed));
    }
    // Tells the observers that `busy` changed.
    void notify() { notifier.setObjectName(notifier.objectName() + "."); }
    // Changing the set tells nobody; call `notify()` afterwards when observers must react. That
    // appends a dot to the object name because Qt emits the signal only if the name really
    // changes.
    std::set<std::string> busy;
    std::vector<std::string> stopped;
    QObject notifier;
};

class FakeVoiceControl : public VoiceControl {
public:
    bool isActive() const override { return active; }
    bool canStart() const override { return startable; }
    // Clears the state without notifying the observers; a test that needs them told calls
    // `notify()` itself.
    void stop() override { active = false; }
    // Only records the request: `active` stays as it was, so a test that wants a running session
    // sets it. An empty optional is recorded too, as a start without a chat.
    void startForChat(std::optional<std::string> chatId) override { started.push_back(chatId); }
    void observe(QObject* context, std::function<void()> changed) override
    {
        QObject::connect(&notifier, &QObject::objectNameChanged, context, std::move(changed));
    }
    // Tells the observers that `active` or `startable` changed.
    void notify() { notifier.setObjectName(notifier.objectName() + "."); }
    bool active = false;
    bool startable = false;
    std::vector<std::optional<std::string>> started;
    QObject notifier;
};

// A workspace with no backend: its chats are handed in as offline chats, its texts are English.
class WorkspaceCommandsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application object has to exist before the event loop can be used by what is built
        // here.
        KorvaneTests::coreApplication();
        defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
        language = std::make_shared<TranslationLanguage>(defaults, std::make_shared<CoreLanguagePlatform>(),
                                                         TranslationCatalogs::shared());
        // Chosen explicitly, so the expected texts do not depend on the language of the machine.
        language->choose("en");
        l10n = std::make_unique<L10n>(language);
    }

    // Copies the shared pointers into the model's environment, so a member such as `functions` or
    // `voice` must be replaced before this call to have an effect.
    std::unique_ptr<WorkspaceModel> workspace(std::string tenant = "t1", std::string projectID = "velmora-app",
                                              RuntimeHost* runtime = nullptr, std::string interfaceMode = "advanced")
    {
        WorkspaceModel::Environment environment;
        environment.context.uid = "u1";
        environment.context.tenant.tenant = tenant;
        environment.chats = {"u1", tenant, {}, {}, functions, {}};
        environment.defaults = defaults;
        environment.clock = clock;
        environment.edition = DesktopBrand::school;
        // No chat resolves to a folder.
        environment.resolveFolder = [](const std::string&) { return std::nullopt; };
        environment.runs = runs;
        environment.voice = voice;
        environment.projectID = std::move(projectID);
        environment.runtime = runtime;
        environment.interfaceMode = std::move(interfaceMode);
        return std::make_unique<WorkspaceModel>(std::move(environment));
    }

    // Declared first and so destroyed last, after the members that use files in it.
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<DesktopCore::UserDefaults> defaults;
    std::shared_ptr<TranslationLanguage> language;
    std::unique_ptr<L10n> l10n;
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    std::shared_ptr<FakeRunControl> runs = std::make_shared<FakeRunControl>();
    std::shared_ptr<FakeVoiceControl> voice = std::make_shared<FakeVoiceControl>();
    // The backend's callables the workspaces made from here reach; none: every call fails.
    std::shared_ptr<CloudBackend::Functions> functions;
};

} // namespace Korvane::Testing
