// The signed-in user's own entries of the system logbook of the last few hours.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/ListenerRegistration.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/Clock.h"

#include <QObject>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {


// The signed-in user's own entries of the system logbook ("logboeken") of the last few hours,
// newest first, from one live query. Only reads. Main thread only.
class LogbookModel : public QObject {
    Q_OBJECT

public:
    static constexpr std::array<int, 6> hourChoices{1, 2, 4, 24, 72, 168};

    struct Entry {
        std::string id;
        std::string message;
        std::string function;
        std::optional<std::chrono::system_clock::time_point> created;
        std::optional<std::string> error;

        static Entry decode(std::string id, const DesktopCore::AnyValue::Map& data);
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    static std::string symbolName(const Entry& entry);

    LogbookModel(FlamelinkStore::DatabaseProvider databases, SignedInContext context,
                 std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared(), QObject* parent = nullptr);
    ~LogbookModel() override;

    int hours() const { return hours_; }
    // A new period starts a new query; the same one changes nothing.
    void setHours(int hours);
    const std::vector<Entry>& items() const { return items_; }

    void reload();
    void stopListening();

Q_SIGNALS:
    void itemsChanged();

private:
    void apply(std::vector<Entry> items);

    FlamelinkStore::DatabaseProvider databases_;
    SignedInContext context_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    int hours_ = 2;
    std::vector<Entry> items_;
    CloudBackend::ListenerRegistration listener_;
    int generation_ = 0;
};

} // namespace Korvane

// Over all five fields, as equality is.
template <> struct std::hash<Korvane::LogbookModel::Entry> {
    std::size_t operator()(const Korvane::LogbookModel::Entry& entry) const noexcept;
};
