// The file manager's ZIP export: the selected files fetched five at a time, copied into a staging
// folder of the export's own and packed from there into one archive.

#include "Korvane/Files/FilesModel.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/FileRules/FileNames.h"
#include "Korvane/Localisation/L10n.h"

#include "DesktopAgent/Support/AgentIdentifiers.h"

#include <QString>

#include <algorithm>
#include <mutex>
#include <thread>

namespace Korvane {

namespace fs = std::filesystem;

namespace {

std::string translated(std::string_view key, const TranslationParameters& parameters = {})
{
    return L10n::shared().text(key, parameters);
}

std::string upperUUID()
{
    return QString::fromStdString(DesktopAgent::newUUIDString()).toUpper().toStdString();
}

// The sizes of the files below `folder`; a size that cannot be read counts as nothing.
std::int64_t folderBytes(const fs::path& folder)
{
    std::int64_t bytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        // A separate error code for each size: the loop's condition tests `error`, so one
        // unreadable size would otherwise end the walk and leave the rest uncounted.
        std::error_code unread;
        const auto size = entry->file_size(unread);
        if (!unread) bytes += static_cast<std::int64_t>(size);
    }
    return bytes;
}

} // namespace

// Static and handed all it needs, because several batch threads run it at once while the model
// stays on the main thread. A missing service and a failed copy look the same to the caller:
// `local` is empty.
FilesModel::ZipFetch FilesModel::fetchForZip(const Services& services, const FileCopies::PathResolver& resolve,
                                             const CloudFileItem& file)
{
    ZipFetch fetched{file, std::nullopt};
    if (!services.storage || !services.copies) return fetched;
    if (auto local =
            services.copies->localCopy(*services.storage, resolve, file.id, file.objectPath(), file.displayName()))
        fetched.local = *local;
    return fetched;
}

std::expected<void, std::string> FilesModel::archiveFolder(const fs::path& folder, const fs::path& destination)
{
    std::vector<std::pair<fs::path, std::string>> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code unread;
        // The link itself is examined, not its target, so a symbolic link is left out even when it
        // points to a regular file. Entry names use forward slashes on every platform, as ZIP
        // expects: "sub/a.txt" for that file below `folder`.
        if (entry->symlink_status(unread).type() == fs::file_type::regular)
            entries.emplace_back(entry->path(), entry->path().lexically_relative(folder).generic_string());
    }
    // A walk that broke off has collected only part of the files, so nothing is packed.
    if (error) return std::unexpected("cannot read " + folder.string());
    // Directory order is unspecified; sorting by entry name makes the archive's order repeatable.
    std::ranges::sort(entries, {}, &std::pair<fs::path, std::string>::second);
    return writeZipArchive(entries, destination);
}

// Only call this once the archive is written or given up, as packing reads from this folder.
void FilesModel::removeZipStaging(const fs::path& staging)
{
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    clearActivity();
}

void FilesModel::downloadZip(const std::vector<std::string>& ids, const fs::path& destination)
{
    // Copies, because a new snapshot may replace the listed items while the worker runs. Ids that
    // are no longer listed drop out, and the limit below counts what is left.
    std::vector<CloudFileItem> found;
    for (const auto& id : ids)
        if (const auto* listed = item(id)) found.push_back(*listed);
    // `activity_` doubles as the lock between long operations: a drive upload also refuses to
    // start while it is set.
    if (found.empty() || activity_) return;
    if (auto limit = zipLimitMessage(found.size())) {
        setAlert(*limit);
        return;
    }
    // The export folder, named after the archive without its extension, lies in a staging folder
    // of its own, so that the archive holds exactly this export's files.
    const auto staging = services_.copies->makeFolder("ai-files-zip", upperUUID());
    const fs::path exportFolder = staging ? *staging / destination.stem() : fs::path();
    std::error_code unmade;
    if (!staging || !fs::create_directory(exportFolder, unmade)) {
        setAlert(translated("BESTANDSBEHEER.DOWNLOAD_ZIP_FAILED"));
        if (staging) removeZipStaging(*staging);
        return;
    }
    const std::string total = std::to_string(found.size());
    // Set before the worker starts, so a second call is already turned away above.
    activity_ = translated("BESTANDSBEHEER.DOWNLOAD_ZIP_PROGRESS", {{"current", "0"}, {"total", total}});
    Q_EMIT activityChanged();
    QPointer<FilesModel> guard(this);
    // The worker gets copies and the guard instead of `this`, since the model may be gone before
    // the export ends.
    inBackground([guard, found, total, staging = *staging, exportFolder, destination, services = services_,
                  resolve = resolver()] {
        // Every end removes the staging folder, which also ends `activity`.
        const auto finish = [guard, staging](std::function<void(FilesModel&)> report) {
            onMainThread(guard, [report = std::move(report), staging](FilesModel& model) {
                // The report comes first, so the result is already set when `operationFinished`
                // reaches its listeners.
                report(model);
                model.removeZipStaging(staging);
                Q_EMIT model.operationFinished();
            });
        };
        const auto alert = [](std::string text) {
            return [text = std::move(text)](FilesModel& model) { model.setAlert(text); };
        };
        if (!services.storage) return finish(alert(translated("BESTANDSBEHEER.DOWNLOAD_ZIP_FAILED")));
        // Sizes read first: otherwise up to 100 files of any size land whole in the temporary folder
        // before the limit refuses them, which can fill the disk.
        std::int64_t announced = 0;
        // A file whose size cannot be read adds nothing here, so the copied files are measured
        // again before packing. Three files of 200,000,000 bytes announce 600,000,000, above
        // 524,288,000, and are refused before any is fetched.
        for (const auto& file : found)
            if (isSafeStoragePath(file.objectPath()))
                if (auto metadata = services.storage->metadata(file.objectPath(), {})) announced += metadata->size;
        if (announced > maxZipBytes)
            return finish(alert(translated("BESTANDSBEHEER.DOWNLOAD_ZIP_TOO_LARGE", {{"max", "500"}})));

        std::set<std::string> taken;
        std::size_t current = 0;
        std::size_t succeeded = 0;
        std::size_t failed = 0;
        // Twelve files make batches of 5, 5 and 2; each starts only when the one before is fetched
        // and copied.
        for (std::size_t start = 0; start < found.size(); start += 5) {
            // The batch's files are fetched at once and handled in the order they arrive.
            std::vector<ZipFetch> arrived;
            std::mutex arriving;
            std::vector<std::thread> batch;
            for (std::size_t index = start; index < std::min(found.size(), start + 5); ++index)
                batch.emplace_back([&, index] {
                    auto fetched = fetchForZip(services, resolve, found[index]);
                    // Locked only for the append, so the fetches themselves run side by side.
                    const std::lock_guard lock(arriving);
                    arrived.push_back(std::move(fetched));
                });
            // The threads use this round's locals by reference, so all must end before `arrived`
            // is read without the lock or goes out of scope.
            for (auto& thread : batch)
                thread.join();
            for (const auto& fetched : arrived) {
                // Failed files count too, so the progress still reaches the total.
                ++current;
                onMainThread(guard, [text = translated("BESTANDSBEHEER.DOWNLOAD_ZIP_PROGRESS",
                                                       {{"current", std::to_string(current)}, {"total", total}})](
                                        FilesModel& model) {
                    // Progress arriving after the activity has ended must not bring it back.
                    if (model.activity_ == text || !model.activity_) return;
                    model.activity_ = text;
                    Q_EMIT model.activityChanged();
                });
                if (!fetched.local) {
                    ++failed;
                    continue;
                }
                // Cleaned first, then made unique, as different names can become equal: "a/b.txt"
                // and "a:b.txt" both turn into "a_b.txt", and the second to arrive is stored as
                // "a_b (1).txt".
                const auto entry = exportFolder / uniqueFileName(localFileName(fetched.item.displayName()), taken);
                if (copyLocalFile(*fetched.local, entry))
                    ++succeeded;
                else
                    ++failed;
            }
        }
        if (folderBytes(exportFolder) > maxZipBytes)
            return finish(alert(translated("BESTANDSBEHEER.DOWNLOAD_ZIP_TOO_LARGE", {{"max", "500"}})));
        // With no file copied there is nothing to pack, so no archive is written.
        if (succeeded == 0) return finish(alert(translated("BESTANDSBEHEER.DOWNLOAD_ZIP_FAILED")));
        if (auto written = archiveFolder(exportFolder, destination); !written)
            return finish(alert(translated("BESTANDSBEHEER.DOWNLOAD_ZIP_FAILED")));
        finish([succeeded, failed](FilesModel& model) {
            // Reached only with a written archive; after a failure or a refusal the selection
            // stays. With 7 of 10 files copied the archive holds those 7 and the alert names 7 and
            // 3.
            model.setSelection({});
            if (failed == 0)
                model.showNotice(
                    translated("BESTANDSBEHEER.DOWNLOAD_ZIP_SUCCESS", {{"count", std::to_string(succeeded)}}));
            else
                model.setAlert(
                    translated("BESTANDSBEHEER.DOWNLOAD_ZIP_PARTIAL",
                               {{"success", std::to_string(succeeded)}, {"failed", std::to_string(failed)}}));
        });
    });
}

} // namespace Korvane
