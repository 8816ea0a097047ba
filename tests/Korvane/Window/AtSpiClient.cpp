/*
 * Reads and operates an accessibility tree as an outside client: connect() finds the bus,
 * application() finds a program's root object, walk() and find() read the tree below it, and
 * doAction() and setText() act on one object. Once connected, requests go through call(), and the
 * helpers at the top turn its replies into plain lists. An AtSpiNode is a snapshot made by read()
 * and does not follow later changes, so an object has to be read again after acting on it.
 */
#include "AtSpiClient.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>

namespace TestSupport {

namespace {

const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString action = QStringLiteral("org.a11y.atspi.Action");
const QString registry = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString nullPath = QStringLiteral("/org/a11y/atspi/null");

// The reply's array of (bus name, object path) pairs.
std::vector<AtSpiObject> objects(const QVariant& value)
{
    std::vector<AtSpiObject> found;
    // A value that is not a packed D-Bus argument gives an empty list, so the object looks as if
    // it had no children.
    if (!value.canConvert<QDBusArgument>()) return found;
    const auto argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        // The null path means "no object"; keeping it would make walk() read something that is not
        // there.
        if (path.path() != nullPath) found.push_back({service, path.path()});
    }
    argument.endArray();
    return found;
}

// The state words may arrive still packed as a D-Bus argument or already as a list, so both forms
// are read.
QList<unsigned> unsignedList(const QVariant& value)
{
    if (value.canConvert<QDBusArgument>()) {
        QList<unsigned> list;
        value.value<QDBusArgument>() >> list;
        return list;
    }
    return value.value<QList<unsigned>>();
}

} // namespace

// State n is bit n % 32 of word n / 32: showing, 25, is word 0 with mask 1 << 25. A word that was
// not reported counts as unset, so a node without states answers false to every question.
bool AtSpiNode::has(AtSpiState state) const
{
    const auto bit = static_cast<unsigned>(state);
    const auto word = static_cast<qsizetype>(bit / 32);
    return word < states.size() && (states[word] & (1u << (bit % 32))) != 0;
}

// Counts what a person can use now. An object that is showing but offers SetFocus as its only
// action, and is neither focusable nor editable, does not count.
bool AtSpiNode::interactive() const
{
    if (!has(AtSpiState::showing)) return false;
    if (has(AtSpiState::focusable) || has(AtSpiState::editable)) return true;
    for (const auto& name : actions)
        if (name != QStringLiteral("SetFocus")) return true;
    return false;
}

// Gives a line such as [frame] Main > [button] "Save" (Press,SetFocus). A root has an empty path,
// so its line starts with the separator.
QString AtSpiNode::describe() const
{
    return path.join(QStringLiteral(" > ")) + QStringLiteral(" > [") + role + QStringLiteral("] \"") + name +
           QStringLiteral("\" (") + actions.join(QLatin1Char(',')) + QStringLiteral(")");
}

std::optional<AtSpiClient> AtSpiClient::connect()
{
    auto session = QDBusConnection::sessionBus();
    if (!session.isConnected()) return std::nullopt;
    const QDBusReply<QString> address = session.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (!address.isValid() || address.value().isEmpty()) return std::nullopt;
    // Qt keeps connections by name, so a second connect() gets the connection already opened under
    // this name.
    auto bus = QDBusConnection::connectToBus(address.value(), QStringLiteral("korvane-atspi-client"));
    if (!bus.isConnected()) return std::nullopt;
    return AtSpiClient(bus);
}

QDBusMessage AtSpiClient::call(const AtSpiObject& object, const QString& interface, const QString& method,
                               const QVariantList& arguments)
{
    auto message = QDBusMessage::createMethodCall(object.service, object.path, interface, method);
    message.setArguments(arguments);
    // The reply timeout of 10 seconds is shorter than the 12-second wait below, so an unanswered
    // call normally ends as a D-Bus error before the loop gives up.
    auto pending = bus_.asyncCall(message, 10'000);
    // The bridge answers on this thread: keep its events flowing while waiting.
    const QDeadlineTimer deadline(12'000);
    while (!pending.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // An error message rather than an empty one, so callers that test for ReplyMessage treat it
    // like any other failed call.
    if (!pending.isFinished()) return message.createErrorReply(QDBusError::Timeout, QStringLiteral("no reply"));
    return pending.reply();
}

QVariant AtSpiClient::property(const AtSpiObject& object, const QString& interface, const QString& name)
{
    const auto reply = call(object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    // Get wraps the value in a variant, which is taken out here. The invalid QVariant of a failed
    // call becomes an empty string or 0 in the callers' toString() and toInt().
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// The registry's root object has the registered applications as its children, so the ordinary
// child request lists them.
std::vector<AtSpiObject> AtSpiClient::applications() { return children({registry, rootPath}); }

std::optional<AtSpiObject> AtSpiClient::application(const QString& name)
{
    // The list is fetched anew each round, as a program may register late. The deadline is looked
    // at between rounds only.
    const QDeadlineTimer deadline(10'000);
    while (!deadline.hasExpired()) {
        for (const auto& app : applications())
            if (property(app, accessible, QStringLiteral("Name")).toString() == name) return app;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return std::nullopt;
}

std::vector<AtSpiObject> AtSpiClient::children(const AtSpiObject& object)
{
    const auto reply = call(object, accessible, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return objects(reply.arguments().constFirst());
}

AtSpiNode AtSpiClient::read(const AtSpiObject& object, QStringList path)
{
    AtSpiNode node;
    node.object = object;
    node.path = std::move(path);
    node.name = property(object, accessible, QStringLiteral("Name")).toString();
    node.description = property(object, accessible, QStringLiteral("Description")).toString();
    if (const auto reply = call(object, accessible, QStringLiteral("GetRoleName")); !reply.arguments().isEmpty())
        node.role = reply.arguments().constFirst().toString();
    if (const auto reply = call(object, accessible, QStringLiteral("GetState")); !reply.arguments().isEmpty())
        node.states = unsignedList(reply.arguments().constFirst());
    if (const auto reply = call(object, accessible, QStringLiteral("GetInterfaces")); !reply.arguments().isEmpty())
        node.interfaces = reply.arguments().constFirst().toStringList();
    // Text a reader shows is what a screen reader speaks of it.
    if (node.name.isEmpty() && node.interfaces.contains(QStringLiteral("org.a11y.atspi.Text")) && !node.has(AtSpiState::editable))
        node.text = text(object);
    if (node.interfaces.contains(action)) {
        // doAction() sends a name's position in this list as the action's index, so the names have
        // to be added in index order.
        const int count = property(object, action, QStringLiteral("NActions")).toInt();
        for (int i = 0; i < count; ++i)
            if (const auto reply = call(object, action, QStringLiteral("GetName"), {i}); !reply.arguments().isEmpty())
                node.actions.push_back(reply.arguments().constFirst().toString());
    }
    return node;
}

// A node comes before its children, and the root comes first with an empty path. When descend
// refuses a node, the node itself stays in the result and only what lies below it is skipped.
std::vector<AtSpiNode> AtSpiClient::walk(const AtSpiObject& root, const std::function<bool(const AtSpiNode&)>& descend)
{
    std::vector<AtSpiNode> found;
    std::function<void(const AtSpiObject&, const QStringList&, int)> visit = [&](const AtSpiObject& object,
                                                                                const QStringList& path, int depth) {
        auto node = read(object, path);
        // The root has depth 0, so objects down to depth 60 are read and none below. The limit
        // also ends the walk if objects list one another as children.
        const bool deeper = depth < 60 && (!descend || descend(node));
        auto below = path;
        // Built before node is moved into the result, because its role and name cannot be relied
        // on afterwards.
        below.push_back(QStringLiteral("[%1] %2").arg(node.role, node.name.left(30)));
        found.push_back(std::move(node));
        if (!deeper) return;
        for (const auto& child : children(object)) visit(child, below, depth + 1);
    };
    visit(root, {}, 0);
    return found;
}

// Reads the tree first and compares afterwards. Objects that are not showing are not entered,
// except the root, recognised by its empty path, which may not report showing itself.
std::optional<AtSpiNode> AtSpiClient::find(const AtSpiObject& root, const QString& role, const QString& name)
{
    for (auto& node : walk(root, [](const AtSpiNode& node) { return node.has(AtSpiState::showing) || node.path.isEmpty(); }))
        if (node.has(AtSpiState::showing) && node.role == role && node.name == name) return node;
    return std::nullopt;
}

// Reads the object again to turn the name into an index. False means that the action is not
// offered, the call failed or the object itself answered false.
bool AtSpiClient::doAction(const AtSpiObject& object, const QString& name)
{
    const auto node = read(object);
    const auto index = node.actions.indexOf(name);
    if (index < 0) return false;
    const auto reply = call(object, action, QStringLiteral("DoAction"), {static_cast<int>(index)});
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() && reply.arguments().constFirst().toBool();
}

bool AtSpiClient::setText(const AtSpiObject& object, const QString& text)
{
    const auto reply = call(object, QStringLiteral("org.a11y.atspi.EditableText"), QStringLiteral("SetTextContents"), {text});
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() && reply.arguments().constFirst().toBool();
}

QString AtSpiClient::text(const AtSpiObject& object)
{
    // Offsets 0 to -1 ask for the text from its start to its end.
    const auto reply = call(object, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
    return reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
}

} // namespace TestSupport
