#pragma once

// What a screen reader sees of this process: a client of the accessibility bus (AT-SPI over D-Bus)
// reading the tree Qt's bridge publishes, and pressing and typing through it. Calls wait for their
// reply while the event loop runs, so the application in this same process can answer.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace TestSupport {

// An object on the accessibility bus: the connection serving it and its path.
struct AtSpiObject {
    QString service;
    QString path;
    bool operator==(const AtSpiObject&) const = default;
};

// The states an AT-SPI object reports (AtspiStateType's values).
enum class AtSpiState : unsigned {
    editable = 7,
    enabled = 8,
    focusable = 11,
    focused = 12,
    sensitive = 24,
    showing = 25,
    visible = 30,
};

// One object as read: what a screen reader announces of it.
struct AtSpiNode {
    AtSpiObject object;
    QString name;
    QString description;
    QString text; // read-only text's content, read when it has no name
    QString role;
    QList<unsigned> states; // the two 32-bit words of the state set
    QStringList interfaces;
    QStringList actions;
    QStringList path; // the names and roles of its ancestors, for messages

    bool has(AtSpiState state) const;
    bool interactive() const;
    QString describe() const;
};

class AtSpiClient {
public:
    // The accessibility bus of the session bus this process uses; none when no bus is running.
    static std::optional<AtSpiClient> connect();

    // The applications the registry lists.
    std::vector<AtSpiObject> applications();
    // The application named `name` (its root object), waiting until it is registered.
    std::optional<AtSpiObject> application(const QString& name);

    std::vector<AtSpiObject> children(const AtSpiObject& object);
    AtSpiNode read(const AtSpiObject& object, QStringList path = {});
    // Every object under `root`, read, depth first; `descend` says whether to read an object's children.
    std::vector<AtSpiNode> walk(const AtSpiObject& root, const std::function<bool(const AtSpiNode&)>& descend = {});

    // The first showing object under `root` with this role and name.
    std::optional<AtSpiNode> find(const AtSpiObject& root, const QString& role, const QString& name);

    bool doAction(const AtSpiObject& object, const QString& action);
    bool setText(const AtSpiObject& object, const QString& text);
    QString text(const AtSpiObject& object);

private:
    explicit AtSpiClient(QDBusConnection connection) : bus_(std::move(connection)) {}
    // The reply to `method`, or an error message after a deadline.
    QDBusMessage call(const AtSpiObject& object, const QString& interface, const QString& method,
                      const QVariantList& arguments = {});
    QVariant property(const AtSpiObject& object, const QString& interface, const QString& name);

    QDBusConnection bus_;
};

} // namespace TestSupport
