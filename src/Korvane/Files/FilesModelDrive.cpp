// The file manager's uploads to the user's external drives: one file after another, a consent
// detour when the drive's connector must be signed in, one summary at the end.

#include "Korvane/Files/FilesModel.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"

#include "DesktopAgent/Support/AgentIdentifiers.h"

#include <algorithm>
#include <ranges>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

std::string translated(std::string_view key, const TranslationParameters& parameters = {})
{
    return L10n::shared().text(key, parameters);
}

// One run of uploads to one link.
struct DriveRun {
    std::vector<CloudFileItem> items;
    DriveLink link;
    bool allowConsent = false;
    std::size_t next = 0;
    std::size_t succeeded = 0;
    std::size_t failed = 0;
    // The model, whose screen may be gone by now: the user left the upload running, so it runs to
    // its end. None for a model nobody shares; the guard then stops the run with the model.
    std::shared_ptr<FilesModel> keep;
};

void step(QPointer<FilesModel> guard, std::shared_ptr<DriveRun> run, std::shared_ptr<CloudBackend::Functions> functions,
          const FunctionGroupRouter* router);

void finish(FilesModel& model, const DriveRun& run)
{
    if (run.failed > 0)
        model.setAlert(translated("BESTANDSBEHEER.DRIVE_UPLOAD_PARTIAL",
                                  {{"success", std::to_string(run.succeeded)}, {"failed", std::to_string(run.failed)}}));
    else
        model.showNotice(translated(run.succeeded == 1 ? "BESTANDSBEHEER.DRIVE_UPLOAD_SUCCESS_SINGLE" : "BESTANDSBEHEER.DRIVE_UPLOAD_SUCCESS_MULTIPLE",
                                    {{"count", std::to_string(run.succeeded)}, {"target", DriveUpload::targetName(run.link)}}));
    model.clearActivity();
    Q_EMIT model.operationFinished();
}

void step(QPointer<FilesModel> guard, std::shared_ptr<DriveRun> run, std::shared_ptr<CloudBackend::Functions> functions,
          const FunctionGroupRouter* router)
{
    if (!guard) return;
    if (run->next == run->items.size()) return finish(*guard, *run);
    inBackground([guard, run, functions, router, fileId = run->items[run->next].id, linkId = run->link.id] {
        std::optional<DriveUpload::UploadFailure> failure;
        if (auto sent = DriveUpload::upload(functions, router, fileId, linkId); !sent) failure = std::move(sent.error());
        onMainThread(guard, [guard, run, functions, router, failure = std::move(failure)](FilesModel& model) {
            if (!failure) {
                run->succeeded += 1;
            } else if (const auto* required = std::get_if<DriveUpload::ConnectRequired>(&*failure)) {
                const auto waiting = run->items.size() - run->next;
                if (!run->allowConsent) {
                    // Signed in once already: the rest is not tried again.
                    run->failed += waiting;
                    run->next = run->items.size();
                    return finish(model, *run);
                }
                model.askDriveConsent({QString::fromStdString(DesktopAgent::newUUIDString()).toUpper().toStdString(), *required,
                                       std::vector<CloudFileItem>(run->items.begin() + static_cast<std::ptrdiff_t>(run->next), run->items.end()),
                                       run->link});
                model.clearActivity();
                Q_EMIT model.operationFinished();
                return;
            } else {
                run->failed += 1;
            }
            run->next += 1;
            step(guard, run, functions, router);
        });
    });
}

} // namespace

void FilesModel::loadDriveLinks(std::function<void()> done)
{
    const auto roles = context_.roles();
    const auto generation = ++driveLinkLoads_;
    if (std::ranges::find(roles, "leerling") != roles.end()) {
        driveLinks_.clear();
        Q_EMIT driveLinksChanged();
        if (done) done();
        return;
    }
    inBackground([guard = QPointer<FilesModel>(this), db = database(), uid = context_.uid, generation, done = std::move(done)]() mutable {
        auto links = db ? DriveUpload::loadLinks(*db, uid) : std::vector<DriveLink>{};
        onMainThread(guard, [generation, links = std::move(links), done = std::move(done)](FilesModel& model) {
            // An older read that ends late does not overwrite a newer one.
            if (generation != model.driveLinkLoads_) return;
            model.driveLinks_ = links ? std::move(*links) : std::vector<DriveLink>{};
            Q_EMIT model.driveLinksChanged();
            if (done) done();
        });
    });
}

void FilesModel::askDriveConsent(DriveConsent consent)
{
    driveConsent_ = std::move(consent);
    Q_EMIT driveConsentChanged();
}

void FilesModel::clearDriveConsent()
{
    if (!driveConsent_) return;
    driveConsent_.reset();
    Q_EMIT driveConsentChanged();
}

void FilesModel::uploadToDrive(const std::vector<std::string>& ids, const DriveLink& link)
{
    std::vector<CloudFileItem> found;
    for (const auto& id : ids)
        if (const auto* listed = item(id)) found.push_back(*listed);
    uploadItemsToDrive(std::move(found), link, true);
}

void FilesModel::uploadItemsToDrive(std::vector<CloudFileItem> items, DriveLink link, bool allowConsent)
{
    if (items.empty() || activity_ || driveAuthorizing_) return;
    activity_ = translated("BESTANDSBEHEER.DRIVE_UPLOAD") + "\u2026";
    Q_EMIT activityChanged();
    auto run = std::make_shared<DriveRun>(DriveRun{std::move(items), std::move(link), allowConsent, 0, 0, 0, weak_from_this().lock()});
    step(QPointer<FilesModel>(this), std::move(run), services_.functions, services_.router);
}

void FilesModel::continueDriveConsent(DriveConsent consent)
{
    clearDriveConsent();
    driveAuthorizationCancelled_ = false;
    if (!driveAuthorizing_) {
        driveAuthorizing_ = true;
        Q_EMIT driveAuthorizingChanged();
    }
    // The sign-in and the upload after it go on when the screen is left; the callback holds the model till then.
    DriveUpload::authorize(consent.required, context_, *this,
                           [this, keep = weak_from_this().lock(), consent](DriveUpload::AuthorizationOutcome outcome) mutable {
        driveAuthorizing_ = false;
        Q_EMIT driveAuthorizingChanged();
        if (outcome) return uploadItemsToDrive(std::move(consent.items), std::move(consent.link), false);
        if (outcome.error().end == BrowserSignIn::End::cancelled) return;
        setAlert(translated("BESTANDSBEHEER.DRIVE_UPLOAD_PARTIAL", {{"success", "0"}, {"failed", std::to_string(consent.items.size())}}));
    });
}

} // namespace Korvane
