/*
 * Opens a private connection to the system bus and keeps it only if the wanted service is there.
 * Connect takes the address, checks that its socket exists, opens the bus under the object's own
 * name and then asks the bus daemon whether the service has an owner. The name and connected_ are
 * the only state, and Disconnect undoes a failed attempt as well as a finished one.
 */
#include <QFile>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/SystemBus.h"

namespace platform {

namespace {

const char* const kDefaultSystemBus = "unix:path=/run/dbus/system_bus_socket";

}  // namespace

QString SystemBusAddress() {
    const QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    return QString::fromLocal8Bit(address.isEmpty() ? QByteArray(kDefaultSystemBus) : address);
}

bool MayReachBus(const QString& address) {
    const QString prefix = QStringLiteral("unix:path=");
    // Other kinds of address name no file to look for, so the connection attempt itself has to
    // decide.
    if (!address.startsWith(prefix)) return true;
    // Further keys after a comma are cut off: "unix:path=/run/bus,guid=12" gives "/run/bus".
    const QString path = address.mid(prefix.size()).section(QLatin1Char(','), 0, 0);
    std::error_code ec;
    return std::filesystem::exists(QFile::encodeName(path).toStdString(), ec);
}

bool ServiceRuns(const QDBusConnection& bus, const QString& service, int timeoutMs) {
    const QDBusMessage reply =
        CallOnBus(bus, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"), {service}, timeoutMs);
    // An error reply, such as a time-out, counts as not running; a reply without arguments yields
    // an invalid value, which converts to false.
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

QDBusMessage CallOnBus(const QDBusConnection& bus, const QString& service, const QString& path,
                       const QString& interface, const QString& method, const QVariantList& arguments, int timeoutMs) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, timeoutMs);
}

ServiceConnection::ServiceConnection(const QString& prefix) {
    static std::atomic<int> counter{0};
    name_ = QStringLiteral("%1-%2").arg(prefix).arg(counter++);
}

bool ServiceConnection::Connect(const QString& service, int timeoutMs) {
    if (connected_) return true;
    const QString address = SystemBusAddress();
    if (!MayReachBus(address)) return false;
    // Set before the attempt, because Disconnect does nothing while this is false and a failed
    // connection would then stay registered under name_.
    connected_ = true;
    if (QDBusConnection::connectToBus(address, name_).isConnected() && ServiceRuns(Bus(), service, timeoutMs)) {
        return true;
    }
    Disconnect();
    return false;
}

void ServiceConnection::Disconnect() {
    if (!std::exchange(connected_, false)) return;
    QDBusConnection::disconnectFromBus(name_);
}

}  // namespace platform
