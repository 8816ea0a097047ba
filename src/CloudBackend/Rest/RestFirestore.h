// One document database reached over its REST interface, its listeners polling.

#pragma once

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Rest/RestAuth.h"
#include "CloudBackend/Rest/RestContext.h"

#include <memory>
#include <string>

namespace CloudBackend {

// One database over the document database's REST interface: documents by GET, queries by
// :runQuery and :runAggregationQuery, every write by :commit (with field transforms for server
// timestamps), transactions by :beginTransaction / :rollback. The interface has no push, so
// snapshot listeners poll: each reads again every poll interval on its own thread and reports
// only what changed (a document's update time; a query's result as diffResults sees it).
class RestFirestore final : public Firestore {
public:
    RestFirestore(std::shared_ptr<RestContext> context, std::shared_ptr<RestAuth> auth, std::string database);

    std::string databaseName() const override { return database_; }

    std::expected<DocumentSnapshot, BackendError> getDocument(const std::string& path, Source source,
                                                              const std::optional<std::string>& transaction) override;
    std::expected<QuerySnapshot, BackendError> runQuery(const QuerySpec& query, Source source) override;
    std::expected<DocumentData, BackendError> runAggregation(const QuerySpec& query,
                                                             const std::vector<Aggregation>& aggregations) override;
    std::expected<std::string, BackendError> beginTransaction() override;
    std::expected<DesktopCore::Timestamp, BackendError> commit(const std::vector<Write>& writes,
                                                               const std::optional<std::string>& transaction) override;
    void rollback(const std::string& transaction) override;
    ListenerRegistration listenDocument(const std::string& path, std::function<void(const DocumentSnapshot&)> onNext,
                                        std::function<void(const BackendError&)> onError) override;
    ListenerRegistration listenQuery(const QuerySpec& query, std::function<void(const QuerySnapshot&)> onNext,
                                     std::function<void(const BackendError&)> onError) override;

private:
    // ".../v1/projects/{project}/databases/{database}/documents"
    std::string documentsURL() const;
    std::expected<DesktopCore::JSONValue, BackendError> call(std::string method, std::string url,
                                                             const std::optional<DesktopCore::JSONValue>& body,
                                                             const DesktopCore::CancellationToken& token);
    std::expected<DocumentSnapshot, BackendError> fetchDocument(const std::string& path,
                                                                const std::optional<std::string>& transaction,
                                                                const DesktopCore::CancellationToken& token);
    std::expected<std::vector<DocumentSnapshot>, BackendError> fetchQuery(const QuerySpec& query,
                                                                          const DesktopCore::CancellationToken& token);

    std::shared_ptr<RestContext> context_;
    std::shared_ptr<RestAuth> auth_;
    std::string database_;
};

} // namespace CloudBackend
