// A database that hands every call to another one, for tests that change or watch a few of them.

#pragma once

#include "CloudBackend/Firestore.h"

#include <memory>
#include <utility>

namespace TestSupport {

// Passes every call on to `inner`; a test's database overrides only the calls it changes or counts.
class ForwardingFirestore : public CloudBackend::Firestore {
public:
    // The row of calls below dereferences the pointer without a check, so it must not be null.
    explicit ForwardingFirestore(std::shared_ptr<CloudBackend::Firestore> inner) : inner_(std::move(inner)) {}

    std::string databaseName() const override { return inner_->databaseName(); }
    // The result goes back unaltered, error or snapshot, so an override can treat one path
    // specially and call this base version for the others.
    std::expected<CloudBackend::DocumentSnapshot, CloudBackend::BackendError>
    getDocument(const std::string& path, CloudBackend::Source source, const std::optional<std::string>& transaction) override
    {
        return inner_->getDocument(path, source, transaction);
    }
    std::expected<CloudBackend::QuerySnapshot, CloudBackend::BackendError> runQuery(const CloudBackend::QuerySpec& query,
                                                                                   CloudBackend::Source source) override
    {
        return inner_->runQuery(query, source);
    }
    std::expected<CloudBackend::DocumentData, CloudBackend::BackendError>
    runAggregation(const CloudBackend::QuerySpec& query, const std::vector<CloudBackend::Aggregation>& aggregations) override
    {
        return inner_->runAggregation(query, aggregations);
    }
    // The identifier is the inner database's own. It has to reach that same database again through
    // getDocument, commit or rollback, so an override that makes up identifiers must also handle
    // those calls.
    std::expected<std::string, CloudBackend::BackendError> beginTransaction() override { return inner_->beginTransaction(); }
    std::expected<DesktopCore::Timestamp, CloudBackend::BackendError> commit(const std::vector<CloudBackend::Write>& writes,
                                                                            const std::optional<std::string>& transaction) override
    {
        return inner_->commit(writes, transaction);
    }
    void rollback(const std::string& transaction) override { inner_->rollback(transaction); }
    // The callbacks go straight to the inner database, which then calls them without passing
    // through this class. An override that watches or alters snapshots must therefore wrap onNext
    // before handing it on.
    CloudBackend::ListenerRegistration listenDocument(const std::string& path,
                                                      std::function<void(const CloudBackend::DocumentSnapshot&)> onNext,
                                                      std::function<void(const CloudBackend::BackendError&)> onError) override
    {
        return inner_->listenDocument(path, std::move(onNext), std::move(onError));
    }
    // The registration returned is the inner database's, with nothing added, so ending the
    // listening is also left to it.
    CloudBackend::ListenerRegistration listenQuery(const CloudBackend::QuerySpec& query,
                                                   std::function<void(const CloudBackend::QuerySnapshot&)> onNext,
                                                   std::function<void(const CloudBackend::BackendError&)> onError) override
    {
        return inner_->listenQuery(query, std::move(onNext), std::move(onError));
    }

protected:
    // Shared, so a test can keep its own pointer to the same database. Calls made through it skip
    // a subclass's overrides, as do calls the inner database makes on itself.
    std::shared_ptr<CloudBackend::Firestore> inner_;
};

} // namespace TestSupport
