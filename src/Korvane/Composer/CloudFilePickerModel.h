// The state of the cloud file picker.

#pragma once

#include "Korvane/Composer/CloudFileRecord.h"
#include "Korvane/FileRules/FileKinds.h"

#include "DesktopCore/AnyValue.h"

#include <QObject>

#include <array>
#include <filesystem>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {

// The state of the cloud file picker: the user's file records of one category, newest first, 60 at
// a time, searched by name, several selected, handed back sorted by name. Main thread only.
class CloudFilePickerModel : public QObject {
    Q_OBJECT

public:
    enum class Category { documents, generated, uploaded };
    // In the order of the sheet's segments.
    static constexpr std::array<Category, 3> categories{Category::documents, Category::generated, Category::uploaded};
    // A category's raw value, which is also its identity: "documents", "generated" or "uploaded".
    static std::string_view rawValue(Category category);
    // The category of a raw value; none for any other text.
    static std::optional<Category> categoryFromRawValue(std::string_view raw);
    using Document = std::pair<std::string, DesktopCore::AnyValue::Map>;
    // The user's "bestanden" documents of a "type", newest first, at most `limit`. Blocking; runs
    // off the main thread.
    using Query = std::function<std::expected<std::vector<Document>, std::string>(const std::string& type, int limit)>;
    // A local copy of a stored file by its storage path (folder + file), through the process's cloud
    // file cache; none when it cannot be had. `done` comes on the main thread.
    using Fetch = std::function<void(const std::string& storagePath, std::function<void(std::optional<std::filesystem::path>)> done)>;

    static constexpr int pageSize = 60;

    // Records preselected (the per-file role's current documents) count even when they are older
    // than the loaded page.
    CloudFilePickerModel(Query query, bool documentsOnly, std::vector<CloudFileRecord> initiallySelected,
                         QObject* parent = nullptr);

    bool documentsOnly() const { return documentsOnly_; }
    Category category() const { return category_; }
    void setCategory(Category category);
    const std::string& search() const { return search_; }
    void setSearch(std::string search);
    const std::set<std::string>& selection() const { return selection_; }
    void setSelection(std::set<std::string> selection);
    bool loading() const { return loading_; }
    const std::optional<std::string>& failed() const { return failed_; }
    const std::vector<CloudFileRecord>& files() const { return files_; }
    int limit() const { return limit_; }
    // What a load is keyed by: the category's raw value, "-" and the limit ("documents-60"). A load runs
    // when the sheet appears and again whenever the key changes.
    std::string loadKey() const;

    std::vector<CloudFileRecord> visibleFiles() const;
    // Raises the limit by a page when the record is the last row and the page was full.
    void loadMoreIfNeeded(const std::string& id);
    // The selected records, sorted by name as file browsers sort.
    std::vector<CloudFileRecord> confirm() const;
    void load();

    // Copies for previews and pictures come through `fetch`; without it there are none.
    void setFetch(Fetch fetch) { fetch_ = std::move(fetch); }
    const Fetch& fetch() const { return fetch_; }
    // Fetches the record's local copy and announces it through previewReady; a failure is silent.
    void showPreview(const CloudFileRecord& record);
    // The preview of the first selected record that is listed; false when there is none.
    bool previewSelection();

    // The library's filter word of a category's query: documents (and audio) for the documents, images for the others.
    static std::string_view filterWord(Category category) { return category == Category::documents ? "files" : "images"; }
    // The stored type the backend is asked for.
    static std::string queryType(Category category) { return storedFileTypeForFilter(filterWord(category)).value_or(""); }
    // Hidden documents and transcription parts are never listed.
    static std::vector<CloudFileRecord> records(const std::vector<Document>& documents);

Q_SIGNALS:
    void changed();
    void previewReady(const QString& file);

private:
    Query query_;
    bool documentsOnly_ = false;
    Category category_ = Category::documents;
    std::string search_;
    std::set<std::string> selection_;
    std::map<std::string, CloudFileRecord> chosen_;
    std::vector<CloudFileRecord> files_;
    bool loading_ = true;
    std::optional<std::string> failed_;
    int limit_ = pageSize;
    // Only the newest load writes its result.
    std::uint64_t generation_ = 0;
    Fetch fetch_;
};

} // namespace Korvane
