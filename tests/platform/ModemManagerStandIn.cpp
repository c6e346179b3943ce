// A stand-in for ModemManager on the bus that DBUS_SYSTEM_BUS_ADDRESS names, for the tests of
// the modem guard. It owns org.freedesktop.ModemManager1 and exports two modems through the
// object manager: modem 0 with a serial port named by the first argument and the device uid
// of the second, modem 1 with a port nobody uses. Every InhibitDevice call is appended to the
// log file (third argument) as "InhibitDevice <uid> true|false" before it is answered; with the
// fourth argument "refuse" it is answered with an authorisation error.
//
// Usage: modem-manager-stand-in PORT UID LOGFILE [refuse]
// Prints "ready" once the name is owned.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMap>
#include <QVariantMap>
#include <cstdio>

namespace {

struct ModemPort {
    QString name;
    uint type = 0;
};

}  // namespace

Q_DECLARE_METATYPE(ModemPort)

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const ModemPort& port) {
    argument.beginStructure();
    argument << port.name << port.type;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ModemPort& port) {
    argument.beginStructure();
    argument >> port.name >> port.type;
    argument.endStructure();
    return argument;
}

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;

const QString kService = QStringLiteral("org.freedesktop.ModemManager1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/ModemManager1");
constexpr uint kPortTypeAt = 3;

InterfaceMap Modem(const QString& uid, const QString& port) {
    QVariantMap modem;
    modem[QStringLiteral("Device")] = uid;
    modem[QStringLiteral("PrimaryPort")] = port;
    modem[QStringLiteral("Ports")] =
        QVariant::fromValue(QList<ModemPort>{{QStringLiteral("wwan0"), 2}, {port, kPortTypeAt}});
    return {{kService + QStringLiteral(".Modem"), modem}};
}

class StandIn final : public QDBusVirtualObject {
public:
    StandIn(QString port, QString uid, QString logFile, bool refuse)
        : port_(std::move(port)), uid_(std::move(uid)), log_(std::move(logFile)), refuse_(refuse) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.path() != kManagerPath) return false;
        if (message.member() == QLatin1String("GetManagedObjects")) {
            const ManagedObjects objects{
                {QDBusObjectPath(kManagerPath + QStringLiteral("/Modem/0")), Modem(uid_, port_)},
                {QDBusObjectPath(kManagerPath + QStringLiteral("/Modem/1")),
                 Modem(QStringLiteral("/sys/devices/elsewhere"), QStringLiteral("ttyACM9"))}};
            return connection.send(message.createReply(QVariant::fromValue(objects)));
        }
        if (message.member() == QLatin1String("InhibitDevice") && message.interface() == kService) {
            const QVariantList args = message.arguments();
            Record(QStringLiteral("InhibitDevice %1 %2\n")
                       .arg(args.value(0).toString(), args.value(1).toBool() ? "true" : "false"));
            return connection.send(refuse_
                                       ? message.createErrorReply(kService + QStringLiteral(".Error.Core.Unauthorized"),
                                                                  QStringLiteral("Not authorized to inhibit devices"))
                                       : message.createReply());
        }
        return false;
    }

private:
    void Record(const QString& line) const {
        QFile file(log_);
        if (file.open(QIODevice::Append)) file.write(line.toUtf8());
    }

    QString port_;
    QString uid_;
    QString log_;
    bool refuse_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: modem-manager-stand-in PORT UID LOGFILE [refuse]\n");
        return 2;
    }
    qDBusRegisterMetaType<ModemPort>();
    qDBusRegisterMetaType<QList<ModemPort>>();
    qDBusRegisterMetaType<InterfaceMap>();
    qDBusRegisterMetaType<ManagedObjects>();

    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")), "stand-in");
    StandIn standIn(args[1], args[2], args[3], args.value(4) == QLatin1String("refuse"));
    if (!bus.registerVirtualObject(kManagerPath, &standIn, QDBusConnection::SubPath) ||
        !bus.registerService(kService)) {
        std::fprintf(stderr, "stand-in: cannot serve on the bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
