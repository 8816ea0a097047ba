// The names of an account's schools for the profile menu.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"

#include <QObject>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The names of an account's schools for the profile menu, read once each from "scholen", one
// after the other, off the main thread. A name, once known, is never read again.
class SchoolNames : public QObject {
    Q_OBJECT

public:
    SchoolNames(FlamelinkStore::DatabaseProvider databases, std::string tenant, QObject* parent = nullptr);

    // Only an id of this form becomes part of a document path.
    static bool isSafeId(std::string_view id);

    const std::map<std::string, std::string, std::less<>>& names() const { return names_; }
    std::string name(const std::string& id) const;
    // Reads the ids not named yet; with fewer than two ids nothing is read.
    void load(const std::vector<std::string>& ids);

Q_SIGNALS:
    void namesChanged();

private:
    void readNext(std::vector<std::string> pending);

    FlamelinkStore::DatabaseProvider databases_;
    std::string tenant_;
    std::map<std::string, std::string, std::less<>> names_;
};

} // namespace Korvane
