// Prints what a screen reader reads of a running program over AT-SPI: every
// object of its tree, one a line, "depth<TAB>role<TAB>name". The first
// argument is the application's name as it registers (e.g. "Велумар").
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QList>

#include <cstdio>

namespace {

// An object's address on the bus, as GetChildren returns it. The service travels with the path
// because a child may belong to another connection than its parent.
struct Reference {
    QString service;
    QDBusObjectPath path;
};

// Never sent by this program, but qDBusRegisterMetaType needs both operators and derives the D-Bus
// signature (so) from this one.
QDBusArgument& operator<<(QDBusArgument& out, const Reference& r)
{
    out.beginStructure();
    out << r.service << r.path;
    out.endStructure();
    return out;
}

// Must read the fields in the order the operator above writes them.
const QDBusArgument& operator>>(const QDBusArgument& in, Reference& r)
{
    in.beginStructure();
    in >> r.service >> r.path;
    in.endStructure();
    return in;
}

}  // namespace

// The macro has to stand at global scope, which is why the unnamed namespace closes before it and
// opens again after it.
Q_DECLARE_METATYPE(Reference)

namespace {

constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
constexpr char kRoot[] = "/org/a11y/atspi/accessible/root";

// Any failure, a timeout included, gives an empty name, so one silent program costs two seconds at
// most and does not stop the search in main.
QString NameOf(QDBusConnection& bus, const QString& service, const QString& path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QString::fromLatin1(kAccessible) << QStringLiteral("Name");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QString();
    // Properties.Get wraps its result in a variant, which is taken off before the string is read.
    return reply.arguments().first().value<QDBusVariant>().variant().toString();
}

// Prints an object before its children, depth first, so the depth column is enough to rebuild the
// tree.
void Walk(QDBusConnection& bus, const QString& service, const QString& path, int depth)
{
    // Prints depths 0 to 15. The limit also ends the recursion should objects name each other as
    // children.
    if (depth > 15)
        return;
    QDBusInterface node(service, path, QString::fromLatin1(kAccessible), bus);
    const QDBusReply<QString> role = node.call(QStringLiteral("GetRoleName"));
    // A newline inside a name becomes a space, or one object would take several lines.
    std::printf("%d\t%s\t%s\n", depth, qPrintable(role.value()),
                qPrintable(NameOf(bus, service, path).replace(u'\n', u' ')));
    const QDBusMessage reply = node.call(QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return;
    QList<Reference> children;
    // The array arrives still encoded; the operator for Reference decodes each element.
    reply.arguments().first().value<QDBusArgument>() >> children;
    for (qsizetype i = 0; i < children.size() && i < 500; ++i)
        Walk(bus, children[i].service, children[i].path.path(), depth + 1);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: atspi_tree APPLICATION\n");
        return 2;
    }
    // Both the element and its list are registered before Walk decodes a reply.
    qDBusRegisterMetaType<Reference>();
    qDBusRegisterMetaType<QList<Reference>>();
    // Accessibility has a bus of its own, whose address is asked for on the session bus.
    const QDBusReply<QString> address =
        QDBusInterface(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                       QStringLiteral("org.a11y.Bus"), QDBusConnection::sessionBus())
            .call(QStringLiteral("GetAddress"));
    if (!address.isValid()) {
        std::fprintf(stderr, "atspi_tree: no accessibility bus: %s\n",
                     qPrintable(address.error().message()));
        return 1;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address.value(), QStringLiteral("a11y"));
    // Every program on the bus answers at its root; the one named so is read.
    const QStringList names = bus.interface()->registeredServiceNames().value();
    for (const QString& service : names) {
        // Unique names start with a colon and each connection has one, so skipping the others
        // avoids asking a program twice.
        if (service.startsWith(u':') &&
            NameOf(bus, service, QString::fromLatin1(kRoot)) == QString::fromLocal8Bit(argv[1])) {
            Walk(bus, service, QString::fromLatin1(kRoot), 0);
            // Now, not at exit: a sanitizer's report there would end the
            // process before the buffered tree reached the script.
            std::fflush(stdout);
            return 0;
        }
    }
    std::fprintf(stderr, "atspi_tree: no program named %s on the bus\n", argv[1]);
    return 1;
}
