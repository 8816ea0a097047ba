// A document's fields, shared between copies and copied only when one of them is written.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace CloudBackend {

using DocumentData = DesktopCore::AnyValue::Map;

// A document's fields, or none where no document exists: an optional DocumentData whose copies
// share one map. A listener's result, the changes it reports, the result it keeps for the next
// diff and the backend's kept collection hold one set of fields however many snapshots name them.
//
// Reads never copy. Writing through a copy that shares its map gives it a map of its own first,
// and once a copy has handed its map out for writing, copying it copies the map, so a reference
// taken for writing never reaches another copy. The shared map is read-only while shared, so
// copies may be read and copied on different threads.
class DocumentFields {
public:
    DocumentFields() = default;
    DocumentFields(std::nullopt_t) {}
    DocumentFields(DocumentData fields) : shared_(std::make_shared<DocumentData>(std::move(fields))) {}
    DocumentFields(std::optional<DocumentData> fields)
    {
        if (fields) shared_ = std::make_shared<DocumentData>(std::move(*fields));
    }

    DocumentFields(const DocumentFields& other)
        : shared_(other.handedOut_ && other.shared_ ? std::make_shared<DocumentData>(*other.shared_) : other.shared_)
    {
    }
    DocumentFields(DocumentFields&& other) noexcept
        : shared_(std::move(other.shared_)), handedOut_(std::exchange(other.handedOut_, false))
    {
    }
    DocumentFields& operator=(const DocumentFields& other)
    {
        if (this != &other) *this = DocumentFields(other);
        return *this;
    }
    DocumentFields& operator=(DocumentFields&& other) noexcept
    {
        shared_ = std::move(other.shared_);
        handedOut_ = std::exchange(other.handedOut_, false);
        return *this;
    }
    DocumentFields& operator=(std::nullopt_t)
    {
        reset();
        return *this;
    }
    DocumentFields& operator=(DocumentData fields)
    {
        shared_ = std::make_shared<DocumentData>(std::move(fields));
        handedOut_ = false;
        return *this;
    }
    DocumentFields& operator=(std::optional<DocumentData> fields) { return *this = DocumentFields(std::move(fields)); }

    bool has_value() const { return shared_ != nullptr; }
    explicit operator bool() const { return has_value(); }

    const DocumentData& operator*() const { return *shared_; }
    const DocumentData* operator->() const { return shared_.get(); }
    DocumentData& operator*() { return writable(); }
    DocumentData* operator->() { return &writable(); }
    const DocumentData& value() const
    {
        if (!shared_) throw std::bad_optional_access();
        return *shared_;
    }
    DocumentData& value()
    {
        if (!shared_) throw std::bad_optional_access();
        return writable();
    }
    DocumentData value_or(DocumentData otherwise) const { return shared_ ? *shared_ : std::move(otherwise); }

    template <typename... Args>
    DocumentData& emplace(Args&&... args)
    {
        shared_ = std::make_shared<DocumentData>(std::forward<Args>(args)...);
        handedOut_ = true;
        return *shared_;
    }
    void reset()
    {
        shared_.reset();
        handedOut_ = false;
    }

    // A plain optional: a copy of the map, or the map itself when this is its only holder.
    operator std::optional<DocumentData>() const&
    {
        if (!shared_) return std::nullopt;
        return *shared_;
    }
    operator std::optional<DocumentData>() &&
    {
        if (!shared_) return std::nullopt;
        auto shared = std::exchange(shared_, nullptr);
        handedOut_ = false;
        if (shared.use_count() > 1) return *shared;
        std::atomic_thread_fence(std::memory_order_acquire);
        return std::move(*shared);
    }

    // Both hold the same map (or neither holds one): then they are equal without looking.
    bool sharesWith(const DocumentFields& other) const { return shared_ == other.shared_; }

    friend bool operator==(const DocumentFields& a, const DocumentFields& b)
    {
        if (!a.shared_ || !b.shared_) return !a.shared_ && !b.shared_;
        // Compared by value even when shared: a NaN field is unequal to itself.
        return *a.shared_ == *b.shared_;
    }
    friend bool operator==(const DocumentFields& a, std::nullopt_t) { return !a.shared_; }
    friend bool operator==(const DocumentFields& a, const std::optional<DocumentData>& b)
    {
        if (!a.shared_ || !b) return !a.shared_ && !b;
        return *a.shared_ == *b;
    }
    friend bool operator==(const DocumentFields& a, const DocumentData& b) { return a.shared_ && *a.shared_ == b; }

private:
    DocumentData& writable()
    {
        if (shared_ && shared_.use_count() > 1) shared_ = std::make_shared<DocumentData>(*shared_);
        // Whatever a copy just released on another thread read of the map comes before this write.
        std::atomic_thread_fence(std::memory_order_acquire);
        handedOut_ = true;
        return *shared_;
    }

    std::shared_ptr<DocumentData> shared_;
    // A reference for writing was given out: copies copy the map.
    bool handedOut_ = false;
};

} // namespace CloudBackend
