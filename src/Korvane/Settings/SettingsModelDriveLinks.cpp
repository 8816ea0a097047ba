// The settings model's linked drives: loading, switching and deleting them.

#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Settings/IntegrationRules.h"
#include "Korvane/Settings/LocalModeRules.h"

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Connectors/BrowserOpener.h"
#include "Korvane/Connectors/BrowserSignIn.h"
#include "Korvane/Connectors/OAuthReturnInbox.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Session/RoleRights.h"
#include "Korvane/Workspace/ModelCatalog.h"

#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/OpenAIPromptCacheChoice.h"

#include <QCollator>
#include <QTimer>
#include <QLocale>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include "SettingsModelFields.h"

namespace Korvane {

using DesktopCore::AnyValue;

// Reads and changes the person's linked drives, stored in a collection under their accounts
// document, with the database calls made off the main thread. The three methods share one pattern:
// copy what the work needs, run it in the background, then come back through a guarded pointer to
// touch the model's fields. Switching and deleting do not edit drives_ themselves; they set a
// notice and run loadDriveLinks, which replaces the list and emits drivesChanged. The caller's
// done travels along that path, so it runs after the reload.
void SettingsModel::loadDriveLinks(std::function<void()> done)
{
    inBackground([guard = QPointer<SettingsModel>(this), databases = environment_.databases, uid = context_.uid,
                  done = std::move(done)]() mutable {
        // Stays unset when there is no database or the read fails, which keeps a failure apart
        // from a person who has no links (set, but empty).
        std::optional<std::vector<DriveLink>> links;
        if (auto db = databases ? databases(std::nullopt) : nullptr)
            if (auto snapshot = db->collection("accounts").document(uid).collection(driveLinkCollection).orderBy("aangemaakt").get()) {
                links.emplace();
                for (const auto& document : snapshot->documents) links->push_back({std::string(document.id()), document.data()});
            }
        onMainThread(guard, [links = std::move(links), done = std::move(done)](SettingsModel& model) {
            // A failed read leaves the earlier list standing and reports the error instead of
            // showing an empty list.
            if (links)
                model.drives_ = *links;
            else
                model.setNotice(model.translate("SETTINGS.EXTERNAL_DRIVE.MESSAGES.LOAD_ERROR", {}));
            // Set after a failure too, so the flag means that a load has ended, not that it
            // succeeded.
            model.drivesLoaded_ = true;
            Q_EMIT model.drivesChanged();
            if (done) done();
        });
    });
}

void SettingsModel::setDriveLinkActive(std::string id, bool active, std::function<void()> done)
{
    inBackground([guard = QPointer<SettingsModel>(this), databases = environment_.databases, uid = context_.uid, id = std::move(id),
                  active, done = std::move(done)]() mutable {
        bool written = false;
        // An update: a link deleted meanwhile is not written anew.
        if (auto db = databases ? databases(std::nullopt) : nullptr; db && !id.empty() && id.find('/') == std::string::npos)
            written = db->collection("accounts").document(uid).collection(driveLinkCollection).document(id)
                          .update(Fields{{"isActief", active}, {"bijgewerkt", CloudBackend::FieldValue::serverTimestamp()}})
                          .has_value();
        onMainThread(guard, [written, done = std::move(done)](SettingsModel& model) mutable {
            // The notice goes first because the reload may set its own LOAD_ERROR notice, which
            // then comes last.
            model.setNotice(model.translate(written ? "SETTINGS.EXTERNAL_DRIVE.MESSAGES.UPDATED" : "SETTINGS.EXTERNAL_DRIVE.MESSAGES.SAVE_ERROR", {}));
            // Reloads after a failed write as well, so the list shown is what the backend holds
            // and not what the person asked for.
            model.loadDriveLinks(std::move(done));
        });
    });
}

void SettingsModel::deleteDriveLink(std::string id, std::function<void()> done)
{
    inBackground([guard = QPointer<SettingsModel>(this), databases = environment_.databases, uid = context_.uid, id = std::move(id),
                  done = std::move(done)]() mutable {
        bool removed = false;
        // An empty id, or one with a slash such as "a/b", would not name a single document in this
        // collection, so it is refused before a path is built and counts as a failed delete.
        if (auto db = databases ? databases(std::nullopt) : nullptr; db && !id.empty() && id.find('/') == std::string::npos)
            removed = db->collection("accounts").document(uid).collection(driveLinkCollection).document(id).remove().has_value();
        onMainThread(guard, [removed, done = std::move(done)](SettingsModel& model) mutable {
            model.setNotice(model.translate(removed ? "SETTINGS.EXTERNAL_DRIVE.MESSAGES.DELETED" : "SETTINGS.EXTERNAL_DRIVE.MESSAGES.DELETE_ERROR", {}));
            model.loadDriveLinks(std::move(done));
        });
    });
}

} // namespace Korvane
