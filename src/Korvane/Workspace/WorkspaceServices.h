// What the signed-in window reaches beyond the runtime: databases, callables and stored settings.

#pragma once

#include "Korvane/Audio/RelaySocket.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Edition/DesktopBrand.h"

#include "CloudBackend/Auth.h"
#include "CloudBackend/Functions.h"
#include "CloudBackend/Storage.h"
#include "DesktopCore/UserDefaults.h"
#include "ToolsGit/GitToolOptions.h"
#include "ToolsGit/GitToolSet.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWebEngineProfile;

namespace Korvane {

class AppUpdater;
class ChatRunCoordinator;
class DesktopActivity;
class DestinationRegistry;
class RunControl;
class StudentLessonsCache;
struct ElectronImportExaminedScopes;

// What the signed-in window reaches beyond the runtime: the user's databases, the callables and
// the stored settings.
struct WorkspaceServices {
    FlamelinkStore::DatabaseProvider databases;
    std::shared_ptr<CloudBackend::Functions> functions;
    // The file storage of the file manager; none: the configured backend's.
    std::shared_ptr<CloudBackend::Storage> storage;
    std::shared_ptr<DesktopCore::UserDefaults> defaults;
    // The session's authentication service, which the account page checks and changes.
    std::shared_ptr<CloudBackend::Auth> auth;
    DesktopBrand edition = DesktopBrand::current();
    // The window's chat run coordinator; none until it exists.
    std::shared_ptr<RunControl> runs;
    // The session's own steps, offered by the profile menu.
    std::function<void()> signOut;
    std::function<void(const std::string&)> switchSchool;
    // The window's chat run coordinator itself, for the chat screen; none: chats show no live run.
    QPointer<ChatRunCoordinator> coordinator;
    // Where a pupil's lesson models live; none: the process-wide cache.
    StudentLessonsCache* lessons = nullptr;
    // The desktop's notifications and keep-awake; none tells the desktop nothing.
    QPointer<DesktopActivity> activity;
    // The browser panel's profile; none gives the edition's persistent one.
    QWebEngineProfile* browserProfile = nullptr;
    // The screens of destinations the program registered (the administration console); none: placeholders.
    std::shared_ptr<const DestinationRegistry> destinations;
    // The self-updater whose offers the window shows; none: the application's.
    QPointer<AppUpdater> updater;
    // The account scopes whose former desktop data was looked at; none: this process's.
    std::shared_ptr<ElectronImportExaminedScopes> importExamined;
    // How the runs' git tools reach remotes and GitHub; the default: GitHub itself, https only.
    ToolsGit::GitToolOptions git{std::string(ToolsGit::GitHubHosts::apiRoot), ToolsGit::GitTools::defaultSend};
    // The Gemini voice relay's domain and web origin; none: the edition settings'.
    std::optional<GeminiRelaySettings> voiceRelay;
};

} // namespace Korvane
