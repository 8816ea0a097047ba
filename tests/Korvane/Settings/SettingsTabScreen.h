#pragma once

// The settings window's tabs as a person reaches them: signed in against korvane-backend, the
// window opened with Ctrl+, from the menu bar, a runtime whose local model server the test owns.

#include "Korvane/App/AppMenuBar.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Settings/SettingsView.h"
#include "support/InMemorySecretStore.h"
#include "support/SignedInWindow.h"
#include "support/WidgetDirectionPlatform.h"

#include "DesktopCore/KeychainSecrets.h"
#include "DesktopCore/UserDefaults.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <memory>

namespace Korvane {

class SettingsTabScreen : public TestSupport::SignedInWindowTest {
protected:
    SettingsTabScreen() { settings.languagePlatform = std::make_shared<TestSupport::WidgetDirectionPlatform>(); }

    void SetUp() override
    {
        SignedInWindowTest::SetUp();
        userDefaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "settings-defaults.json");
        SettingsModel::Environment models;
        models.databases = [databases = session->services().databases](std::optional<std::string_view> name) {
            return databases(name ? std::optional<std::string>(*name) : std::nullopt);
        };
        models.translate = [this](std::string_view key, const TranslationParameters& parameters) { return l10n->text(key, parameters); };
        models.language = language;
        models.functions = [functions = session->services().functions] { return functions; };
        models.catalog = settingsCatalogue;
        // The organisation's models as the application reads them, for the provider families.
        models.models = SettingsModel::shippedEnvironment().models;
        SettingsModel::installEnvironment(std::move(models));
        // The App Check debug token of `make run`, so the chain can read "ready".
        SettingsView::install({session.get(), l10n.get(), userDefaults, {}, {}, {},
                                 std::make_shared<CloudBackend::DebugAppCheck>(std::string("debug-token")), {}, {}});

        ollamaServer = std::make_unique<TestSupport::FakeOllamaServer>();
        RuntimeHost::Options options;
        options.secrets = std::make_shared<DesktopCore::InMemorySecretStore>();
        options.keychainService = "test.korvane.settings";
        options.dataDirectory = folder.path() / "data";
        // npx keeps its downloads in the test's home.
        options.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", folder.path().string()}};
        options.readLoginShellPath = false;
        options.ollamaURL = ollamaServer->baseURL();
        runtime = std::make_unique<RuntimeHost>(std::move(options));
        const auto& context = *session->context();
        runtime->switchAccount({context.uid, context.tenant.tenant, "production"});
    }
    void TearDown() override
    {
        if (auto* shown = SettingsView::current()) delete shown;
        if (runtime && runtime->mcp()) runtime->mcp()->stopAll();
        SettingsModel::signedOut();
        SignedInWindowTest::TearDown();
    }

    // The settings catalogue the models read; a fixture may set its own in its constructor.
    std::function<std::optional<NativeSettingsCatalog>()> settingsCatalogue =
        SettingsModel::shippedEnvironment().catalog;

    // Ctrl+, from the File menu, then the tab of `raw`.
    SettingsView& openTab(std::string_view raw)
    {
        AppMenuBar bar(*l10n, window.get());
        bar.rebuild();
        bar.action(AppCommands::Command::settings)->trigger();
        QApplication::processEvents();
        auto* shown = SettingsView::current();
        EXPECT_NE(shown, nullptr);
        for (int i = 0; shown && shown->tabs() && i < shown->tabs()->count(); ++i)
            if (shown->tabs()->widget(i)->property("settingsTab").toString().toStdString() == raw) shown->tabs()->setCurrentIndex(i);
        TestSupport::settle();
        return *shown;
    }
    // The tab's whole content, as tall as it is, for a picture of every section.
    static QWidget& tabContent(SettingsView& shown)
    {
        return *static_cast<QScrollArea*>(shown.tabs()->currentWidget())->widget();
    }
    // Answers the next modal dialog named `name` by clicking its button named `button`.
    void answerDialog(const QString& name, const QString& button)
    {
        auto* timer = new QTimer(window.get());
        timer->setInterval(50);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, name, button] {
            for (auto* top : QApplication::topLevelWidgets()) {
                if (top->objectName() != name || !top->isVisible()) continue;
                if (auto* target = top->findChild<QAbstractButton*>(button)) {
                    timer->stop();
                    timer->deleteLater();
                    target->click();
                    return;
                }
            }
        });
        timer->start();
    }

    std::shared_ptr<DesktopCore::UserDefaults> userDefaults;
    std::unique_ptr<TestSupport::FakeOllamaServer> ollamaServer;
};

} // namespace Korvane
