// The administration of central knowledge: its documents, their editing rules and their bundles.

#pragma once

#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Session/NativeKnowledgeModel.h"

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"

#include <QObject>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// What the administration of central knowledge works on and calls through. `model` holds the
// list, the rights and the flags the operations change; `call` is the knowledge model's
// central-knowledge transport: it checks the session before sending and when the reply arrives,
// adds the tenant, waits up to 600 seconds and answers on the main thread.
struct CentralKnowledgeServices {
    using Map = DesktopCore::AnyValue::Map;
    using Reply = std::expected<Map, KnowledgeCallFailure>;
    // None: a model of their own, bound to nobody.
    std::shared_ptr<NativeKnowledgeModel> model;
    std::function<void(const std::string& name, Map payload, std::function<void(Reply)> done)> call;
    // Whether the signed-in user and tenant are still the ones the screen was opened for, asked
    // once more when an exported bundle has been written. None: always.
    std::function<bool()> sameAccount;
    // Where exported bundles are written: "<root>/knowledge-export/<uuid>/<name>".
    std::filesystem::path temporaryRoot;
    // The user-facing text of a failure.
    std::function<std::string(const CloudBackend::BackendError&)> message;
    std::function<std::string(std::string_view key)> text;
};

// The most a bundle may hold to be imported.
inline constexpr std::int64_t maxKnowledgeBundleBytes = 6'291'456;

// The bytes of a bundle file the administrator picked: a regular file, opened once, at most
// maxKnowledgeBundleBytes. A FIFO or device is refused without reading from it. A larger file or
// one that is no regular file fails as unavailable, the others with the system's description.
std::expected<std::vector<std::uint8_t>, ErrorInfo> readKnowledgeBundle(const std::filesystem::path& file);

// Writes an exported bundle: a new 0700 folder "knowledge-export/<uuid>" under `root`, the file
// 0600 under the safe form of `fileName` ("knowledge.okf.zip" when none). A name that cannot be
// used fails as invalidName; a folder or file that cannot be written with the system's description.
std::expected<std::filesystem::path, ErrorInfo> writeKnowledgeExport(const std::filesystem::path& root,
                                                                     const std::optional<std::string>& fileName,
                                                                     const std::vector<std::uint8_t>& bytes);
// Removes the export folders an earlier run left under `root` (last written over a day ago), never those
// of another instance running now.
void sweepKnowledgeExports(const std::filesystem::path& root);
// Removes the folder of one export (the file's parent) when it lies under `root`'s export folder.
void removeKnowledgeExport(const std::filesystem::path& root, const std::filesystem::path& file);

// Whether the editor may save: a title of 1-200 UTF-16 units once trimmed, an audience the edition
// admits (pupils only in the school edition), a school unless the whole tenant is meant, Markdown
// (or a chosen bundle) for a Markdown document, and no failed fetch.
bool centralKnowledgeCanSave(const ManagedKnowledgeDocument& document, std::string_view markdown, bool bundleChosen,
                             bool schoolEdition, bool loadFailed);
// The whole tenant is meant: "scope" is "tenant".
bool centralKnowledgeTenantScope(const DesktopCore::AnyValue::Map& knowledge);

// How the knowledge model's central-knowledge operations are carried out: it installs itself on
// the model for its life, and callers use the model's operations. What they show is the model's;
// `changed` follows it. Main thread.
class CentralKnowledgeAdmin : public QObject, private CentralKnowledgeOperations {
    Q_OBJECT

public:
    using Done = CentralKnowledgeOperations::Done;

    explicit CentralKnowledgeAdmin(CentralKnowledgeServices services, QObject* parent = nullptr);
    ~CentralKnowledgeAdmin() override;

    NativeKnowledgeModel& knowledge() const { return *model_; }
    const std::vector<ManagedKnowledgeDocument>& managedDocuments() const { return model_->managedDocuments(); }
    bool adminLoading() const { return model_->adminLoading(); }
    bool busy() const { return model_->busy(); }
    const std::optional<std::string>& adminError() const { return model_->adminError(); }
    void setAdminError(std::optional<std::string> error) { model_->setAdminError(std::move(error)); }
    bool canManageTenantScope() const { return model_->canManageTenantScope(); }
    const std::vector<std::string>& manageableSchoolIDs() const { return model_->manageableSchoolIDs(); }
    const std::filesystem::path& temporaryRoot() const { return services_.temporaryRoot; }

    // The "items" a move sends: the documents with two swapped, ordered 0..n; none at the ends.
    static std::optional<DesktopCore::AnyValue::Array> reorderedItems(const std::vector<ManagedKnowledgeDocument>& documents,
                                                                     const std::string& id, int offset);

Q_SIGNALS:
    void changed();

private:
    void loadCentralKnowledge(std::function<void()> done) override;
    void saveCentralKnowledge(const ManagedKnowledgeDocument& document, std::optional<std::string> markdown, Done done) override;
    void deleteCentralKnowledge(const ManagedKnowledgeDocument& document, Done done) override;
    void importCentralKnowledgeBundle(std::vector<std::uint8_t> bytes, DesktopCore::AnyValue::Map knowledge, Done done) override;
    void moveCentralKnowledge(const ManagedKnowledgeDocument& document, int offset, Done done) override;
    void centralKnowledgeMarkdown(const ManagedKnowledgeDocument& document,
                                  std::function<void(std::expected<std::string, std::string>)> done) override;
    void exportCentralKnowledgeBundle(std::function<void(std::expected<std::filesystem::path, std::string>)> done) override;

    void change(const std::string& name, DesktopCore::AnyValue::Map payload, Done done);
    std::string messageOf(const CloudBackend::BackendError& error) const;
    std::string unavailable() const;
    bool accountHolds() const;
    // Sends through `call`; `then` runs on the main thread while the model lives.
    void request(const std::string& name, DesktopCore::AnyValue::Map payload,
                 std::function<void(CentralKnowledgeAdmin&, const CentralKnowledgeServices::Reply&)> then);
    // A reply as the operations read it: a failure as the message to show.
    std::expected<DesktopCore::AnyValue::Map, std::string> received(const CentralKnowledgeServices::Reply& reply) const;

    CentralKnowledgeServices services_;
    std::shared_ptr<NativeKnowledgeModel> model_;
    std::vector<std::function<void()>> loadWaiters_;
};

} // namespace Korvane
