// Exporting accounts: the export run and the file it writes.

#include "Korvane/Admin/Accounts/AdminAccounts.h"

#include "Korvane/Admin/Organisation/OrganisationRecords.h"
#include "Korvane/Admin/Organisation/OrganisationStore.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Session/RoleRights.h"

#include "DesktopCore/JSONValue.h"

#include <QDateTime>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>
#include "AccountRefusal.h"

namespace Korvane::Admin {

using CloudBackend::BackendError;

using CloudBackend::FieldValue;

using CloudBackend::FilterOperator;

using CloudBackend::Source;

using DesktopCore::AnyValue;

// Turns a list of accounts into a private CSV file or a document made by the backend.
// AccountExport::start gathers the rows on a background thread and passes the outcome to the main
// thread, where the school and the access are checked again before a result is kept.
// AccountExportFile owns one folder at a time: a new write or clear removes it, and so does
// destruction. Folders left by ended processes are found by sweep, which reads the process number
// that defaultRoot puts in their names.
AccountExportFile::~AccountExportFile() { clear(); }

void AccountExportFile::clear()
{
    if (folder_) {
        // A failed removal is ignored, and both paths are forgotten all the same.
        std::error_code ignored;
        std::filesystem::remove_all(*folder_, ignored);
    }
    folder_.reset();
    file_.reset();
}

std::expected<void, AdminError> AccountExportFile::write(const std::filesystem::path& root, std::string_view csv)
{
    namespace fs = std::filesystem;
    // The previous export goes first, so after a failed write there is no file rather than an old
    // one.
    clear();
    // What the platform said, in its own words, about the place it could not make.
    const auto failure = [](const fs::path& where, const std::string& reason, std::int64_t code) {
        // Only the last part of the path is shown: a root ending in "session-4242" gives
        // "session-4242: " and the reason.
        return std::unexpected(AdminError{"Korvane.ExportFile", code, where.filename().string() + ": " + reason});
    };
    std::error_code error;
    fs::create_directories(root, error);
    // The error is tested and not the return value, which is also false when the root already
    // exists.
    if (error) return failure(root, error.message(), error.value());
    // Replacing the mode also takes group and other rights off a root that was there before.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace, error);
    // The session folders' shared root is ours and private too; any other parent (the system's temporary
    // folder, say) is left exactly as it is.
    if (root.parent_path() == sharedRoot()) fs::permissions(root.parent_path(), fs::perms::owner_all, fs::perm_options::replace, error);
    // Each write gets a fresh name; the prefix is the one sweep looks for, so the two must change
    // together.
    const auto folder = root / ("native-account-export-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
    error.clear();
    // Unlike the root, this folder has to be new. An existing one yields false without an error,
    // and is then reported as EEXIST.
    if (!fs::create_directory(folder, error) || error)
        return failure(folder, error ? error.message() : std::generic_category().message(EEXIST), error ? error.value() : EEXIST);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    // Recorded before the file is written, so that clear can remove the folder when writing fails.
    folder_ = folder;
    const auto file = folder / "Accounts.csv";
    QSaveFile out(QString::fromStdString(file.string()));
    // The first step that fails stops the rest. Rights are narrowed before any data goes in, a
    // short write counts as failure, and QSaveFile puts the file under its final name only at
    // commit, so a partial export does not appear there.
    const bool written = out.open(QIODevice::WriteOnly) && out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         out.write(csv.data(), static_cast<qint64>(csv.size())) == static_cast<qint64>(csv.size()) && out.commit();
    if (!written) {
        const auto reason = out.errorString().toStdString();
        const auto code = static_cast<std::int64_t>(out.error());
        clear();
        return failure(file, reason, code);
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
    // Set last: a path here means the file was written completely.
    file_ = file;
    return {};
}

void AccountExportFile::sweep(const std::filesystem::path& root)
{
    std::error_code error;
    // A root that cannot be read gives an empty iteration, so a missing folder is no error.
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        const auto name = entry.path().filename().string();
        // Export folders directly inside the given root go without a process check, so the root
        // must not be a session folder whose file is still in use.
        bool stale = name.starts_with("native-account-export-");
        // A running instance's folder stays (this one's included): its sheet may still show the file.
        if (name.starts_with("session-")) {
            // Skips the 8 characters of "session-": "session-4242" gives 4242, while "session-x"
            // gives 0 and counts as stale.
            const auto pid = std::atoll(name.c_str() + 8);
            // Signal 0 only asks whether the process exists. Just ESRCH means it is gone; a
            // refusal for lack of rights means it runs, and the folder stays.
            stale = pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH);
        }
        if (stale) {
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
}

std::filesystem::path AccountExportFile::sharedRoot()
{
    const auto runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime folder is used only if it really exists; otherwise the exports go under the
    // cache folder.
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return std::filesystem::path(runtime.toStdString()) / "korvane-account-exports";
    return std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toStdString()) / "account-exports";
}

std::filesystem::path AccountExportFile::defaultRoot()
{
    // One folder per process keeps instances apart and lets sweep tell whose it is.
    return sharedRoot() / ("session-" + std::to_string(::getpid()));
}

AccountExport::AccountExport(NativeAdminModel& model, AdminAccounts::Translate translate, std::filesystem::path root, QObject* parent)
    : QObject(parent), model_(&model), translate_(std::move(translate)), root_(std::move(root))
{
    // Without a translator the keys stand for themselves, so later code can call translate_
    // unchecked.
    if (!translate_) translate_ = [](std::string_view key) { return std::string(key); };
}

// Builds one row per account with the cells in column order, so cell i belongs to header i; start
// relies on that when it makes records. No value means two headers came out equal after
// translation.
std::optional<std::pair<std::vector<std::string>, std::vector<std::vector<std::string>>>>
AccountExport::table(const std::vector<Record>& items, const AdminAccounts::Translate& translate)
{
    std::vector<std::string> headers;
    for (const auto& column : accountExportColumns) headers.push_back(translate(column.headerKey));
    // Equal headers would make the columns indistinguishable in the document.
    if (std::set<std::string>(headers.begin(), headers.end()).size() != headers.size()) return std::nullopt;
    std::vector<std::vector<std::string>> rows;
    rows.reserve(items.size());
    for (const auto& item : items) {
        auto& cells = rows.emplace_back();
        for (const auto& column : accountExportColumns) cells.push_back(exportCellText(column.dataKey, item, translate));
    }
    return std::pair{std::move(headers), std::move(rows)};
}

const std::array<std::string_view, 5> AccountExport::formats{"csv", "excel", "word", "pdf", "powerpoint"};

void AccountExport::setFormat(const std::string& format)
{
    // Refused while an export runs, since that run took its own copy of the format. Unknown names
    // and the current one change nothing and send no signal.
    if (loading_ || format == format_ || std::ranges::find(formats, format) == formats.end()) return;
    format_ = format;
    Q_EMIT changed();
}

void AccountExport::clearExportFile()
{
    // Without a file there is no change to announce.
    if (!file_.file()) return;
    file_.clear();
    Q_EMIT changed();
}

bool AccountExport::start(std::vector<AdminAccount> rows)
{
    // A refused start leaves the earlier result and error in place.
    if (loading_ || !model_ || model_->busy()) return false;
    // Set before changed is emitted, so listeners already see the export running; a second start
    // is refused until the main thread resets it.
    loading_ = true;
    error_.reset();
    documentID_.reset();
    file_.clear();
    Q_EMIT changed();
    // Compared again when the work is done, as the user may switch schools meanwhile.
    const auto keptSchool = model_->schoolID();
    // The worker runs on copies and leaves this object's members alone; the guard covers an
    // exporter destroyed before the result arrives.
    inBackground([guard = QPointer<AccountExport>(this), work = AccountWorkScope::of(*model_, translate_), rows = std::move(rows),
                  translate = translate_, keptSchool, format = format_] {
        auto items = AccountWork::exportAccountData(work, rows);
        std::optional<std::string> csv;
        std::optional<std::string> document;
        std::optional<AdminError> failure;
        // Exactly one of csv, document and failure is filled by the branches below.
        if (!items) {
            failure = items.error();
        } else if (const auto cells = table(*items, translate); !cells) {
            failure = unavailableFailure();
        } else if (format == "csv") {
            csv = csvText(cells->first, cells->second);
        } else {
            // The backend makes the document of the same rows, each a map from header to cell.
            std::vector<Record> records;
            for (const auto& row : cells->second) {
                auto& record = records.emplace_back();
                // Records are keyed by header text, so two equal headers would overwrite each
                // other; table has ruled that out.
                for (std::size_t i = 0; i < row.size(); ++i) record[cells->first[i]] = AnyValue(row[i]);
            }
            auto id = AccountWork::exportAccountDocument(work, records, format, markdownTable(cells->first, cells->second));
            if (id) document = std::move(*id);
            else failure = id.error();
        }
        onMainThread(guard, [csv = std::move(csv), document = std::move(document), failure = std::move(failure),
                             keptSchool](AccountExport& exporter) {
            // From here on a failure only sets failed, so that every outcome reaches the single
            // changed signal at the end.
            exporter.loading_ = false;
            auto failed = failure;
            // Items read while the school changed belong to no school the screen shows.
            if (!failed && (!exporter.model_ || exporter.model_->schoolID() != keptSchool)) failed = unavailableFailure();
            // The file is written here and not by the worker, because file_ belongs to the main
            // thread and the school has to be checked first.
            if (!failed && csv)
                if (auto written = exporter.file_.write(exporter.root_, *csv); !written) failed = written.error();
            // The signed-in user may have changed while the items were read: the file goes again.
            if (!failed && csv && exporter.model_)
                if (auto access = exporter.model_->requireAccess(); !access) {
                    exporter.file_.clear();
                    failed = access.error();
                }
            if (failed) exporter.error_ = userMessage(*failed);
            if (!failed && document) {
                // Kept even if attaching fails below, since the document itself has been made.
                exporter.documentID_ = document;
                // The document opens in the file service's preview; its failures are the service's.
                if (auto* files = exporter.files_.data())
                    files->attachStoredFile(*document, [files = QPointer<NativeFileService>(files)](auto attached) {
                        // The file service may be gone by the time the attachment is answered.
                        if (!files) return;
                        if (attached) files->previewAttachment(*attached);
                        else files->setError(userMessage(attached.error()));
                    });
            }
            Q_EMIT exporter.changed();
        });
    });
    return true;
}

} // namespace Korvane::Admin
