/*
 * Asks ModemManager over the system bus to leave one serial port alone. Inhibit turns the device
 * path into the service's port name, searches the service's modems for the one that owns it, and
 * inhibits that modem by its uid. The connection stays open while the inhibition is wanted,
 * because the service drops it when the connection ends. Release undoes both, and runs before each
 * new Inhibit and on destruction, so a guard holds at most one device.
 */
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMap>
#include <QVariantMap>
#include <filesystem>
#include <system_error>

#include "platform/ModemGuard.h"
#include "platform/SystemBus.h"

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ModemManager1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/ModemManager1");
const QString kModemInterface = QStringLiteral("org.freedesktop.ModemManager1.Modem");

// Lookups are quick for a healthy service; inhibiting waits for it to close its own ports.
constexpr int kLookupTimeoutMs = 500;
constexpr int kInhibitTimeoutMs = 2000;

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;

// ModemManager names a port by its path below /dev: "ttyUSB0", "pts/3".
QString PortName(const std::string& devicePath) {
    std::error_code ec;
    // Follows links, so a udev alias under /dev/serial/by-id ends at its node, for example
    // /dev/ttyUSB0, which becomes "ttyUSB0". A path that does not exist gives an empty name, and
    // Inhibit then does nothing.
    const auto device = std::filesystem::canonical(devicePath, ec);
    if (ec) return {};
    return QString::fromStdString(device.lexically_relative("/dev").string());
}

// A modem's "Ports" property: an array of (name, type) structures.
bool ListsPort(const QVariant& ports, const QString& name) {
    // A modem without the property yields an invalid variant, which does not convert and counts as
    // no match.
    if (!ports.canConvert<QDBusArgument>()) return false;
    const auto list = ports.value<QDBusArgument>();
    bool found = false;
    list.beginArray();
    while (!list.atEnd()) {
        QString portName;
        uint type = 0;
        list.beginStructure();
        list >> portName >> type;
        list.endStructure();
        // The loop reads on after a match so that the array is at its end when endArray is called.
        found = found || portName == name;
    }
    list.endArray();
    return found;
}

class ModemManagerGuard final : public ModemServiceGuard {
public:
    ~ModemManagerGuard() override { Release(); }

    std::optional<ModemServiceRefusal> Inhibit(const std::string& devicePath) override {
        // Lets go of an earlier device first; inhibitedUid_ has room for one uid only, and the old
        // one would be lost.
        Release();
        const QString port = PortName(devicePath);
        if (port.isEmpty() || !connection_.Connect(kService, kLookupTimeoutMs)) return {};
        const QString uid = ModemDeviceOf(port);
        // No modem owns the port, so there is nothing to inhibit and no refusal to report. The
        // connection stays open until the next Release.
        if (uid.isEmpty()) return {};
        const QDBusMessage reply = CallOnBus(connection_.Bus(), kService, kManagerPath, kService,
                                             QStringLiteral("InhibitDevice"), {uid, true}, kInhibitTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            // Stored only after the service agreed, so Release never gives back a device that was
            // not inhibited.
            inhibitedUid_ = uid;
            return {};
        }
        // A D-Bus error may come without a message; its name is then the only text there is.
        const QString reason = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        // The uid is tried as a sysfs path first. When no USB device is found from it, the ids are
        // looked up through the tty name instead.
        auto ids = FindUsbIds(uid.toStdString());
        if (!ids) ids = UsbIdsOfTty(port.toStdString());
        return ModemServiceRefusal{devicePath, reason.toStdString(), ids};
    }

    void Release() override {
        // The connection can be open with no uid stored, after a refusal or when no modem matched;
        // then only the disconnect is left to do.
        if (!connection_.Connected()) return;
        if (!inhibitedUid_.isEmpty()) {
            // Must go out before Disconnect, on the connection that made the inhibition. The reply
            // is not examined, since ending the connection frees the device as well.
            CallOnBus(connection_.Bus(), kService, kManagerPath, kService, QStringLiteral("InhibitDevice"),
                      {inhibitedUid_, false}, kLookupTimeoutMs);
            inhibitedUid_.clear();
        }
        connection_.Disconnect();
    }

private:
    // The uid ("Device" property) of the modem whose ports include `port`; empty when none does.
    QString ModemDeviceOf(const QString& port) const {
        const QDBusMessage reply =
            CallOnBus(connection_.Bus(), kService, kManagerPath, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                      QStringLiteral("GetManagedObjects"), {}, kLookupTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        // The reply maps object paths to interfaces, and interfaces to their properties. Objects
        // without the Modem interface are passed over.
        const auto objects = qdbus_cast<ManagedObjects>(reply.arguments().constFirst());
        for (const InterfaceMap& interfaces : objects) {
            const auto modem = interfaces.constFind(kModemInterface);
            if (modem != interfaces.cend() && ListsPort(modem->value(QStringLiteral("Ports")), port)) {
                return modem->value(QStringLiteral("Device")).toString();
            }
        }
        return {};
    }

    ServiceConnection connection_{QStringLiteral("tql772-modem-guard")};
    QString inhibitedUid_;
};

}  // namespace

std::unique_ptr<ModemServiceGuard> MakeModemManagerGuard() {
    return std::make_unique<ModemManagerGuard>();
}

}  // namespace platform
