// The user's cloud file library, from which an assistant's documents or images are picked.

#pragma once

#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/Firestore.h"
#include "DesktopCore/AnyValue.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Korvane {

class L10n;

// One local file into the user's cloud file library: the stored file, or the failure's own text.
// Blocking; called off the main thread.
using LibraryFileUpload = std::function<std::expected<CloudFileStore::Uploaded, std::string>(const std::filesystem::path&)>;
// Through a CloudFileStore of the signed-in user.
LibraryFileUpload cloudFileUpload(const SignedInContext& context, std::shared_ptr<CloudBackend::Functions> functions,
                           FlamelinkStore::DatabaseProvider databases, std::shared_ptr<CloudBackend::Storage> storage = {});
// The local files among dropped or chosen URLs, in their order; web links and the like are left out.
std::vector<std::filesystem::path> localFiles(const QList<QUrl>& urls);

// The user's own file records of one type in the default database ("bestanden", where file
// records live for every tenant), newest first, from which at most ten are picked at a time.
class FileLibraryModel : public QObject {
    Q_OBJECT

public:
    // Known by its raw value, "files" or "images".
    enum class Kind { files, images };
    static std::string_view rawValue(Kind kind) { return kind == Kind::files ? "files" : "images"; }
    // None for any other raw value.
    static std::optional<Kind> kindFrom(std::string_view raw);
    struct File {
        std::string id;
        std::string name;
        std::string display;
        std::optional<DesktopCore::Timestamp> date;
        friend bool operator==(const File&, const File&) = default;
    };
    static constexpr std::size_t pickLimit = 10;
    static constexpr std::int64_t readLimit = 200;

    // Every library is made with its upload, so a screen that offers one cannot leave it out; none: the
    // library only lists and picks.
    FileLibraryModel(std::string uid, Kind kind, std::shared_ptr<CloudBackend::Firestore> defaultDatabase, LibraryFileUpload upload,
                     const L10n* l10n = nullptr, QObject* parent = nullptr);

    Kind kind() const { return kind_; }
    const std::vector<File>& files() const { return files_; }
    const std::set<std::string>& chosen() const { return chosen_; }
    void setChosen(std::set<std::string> chosen);
    bool loading() const { return loading_; }
    const std::optional<std::string>& error() const { return error_; }
    bool canSave() const { return !chosen_.empty() && chosen_.size() <= pickLimit; }

    void load(std::function<void()> done = {});
    // Uploads run side by side; each stored file becomes the top row and is chosen at once. A
    // failure's text stays in `error`; the others go on.
    int uploading() const { return uploading_; }
    void upload(const std::vector<std::filesystem::path>& files, std::function<void()> done = {});
    // A record without a text "file", or hidden in the file manager, gives no row.
    static std::optional<File> fileFrom(std::string_view id, const DesktopCore::AnyValue::Map& data);
    // `selected` with the chosen rows' names after it, in the rows' order, each name once.
    std::vector<std::string> merged(const std::vector<std::string>& selected) const;

Q_SIGNALS:
    void changed();

private:
    std::string uid_;
    Kind kind_;
    std::shared_ptr<CloudBackend::Firestore> database_;
    const L10n* l10n_;
    std::vector<File> files_;
    std::set<std::string> chosen_;
    bool loading_ = true;
    std::optional<std::string> error_;
    LibraryFileUpload upload_;
    int uploading_ = 0;
};

} // namespace Korvane

// Over all four fields, as equality is.
template <>
struct std::hash<Korvane::FileLibraryModel::File> {
    std::size_t operator()(const Korvane::FileLibraryModel::File& file) const noexcept;
};
