#pragma once

// SystemBusAddress, MayReachBus, ServiceRuns, CallOnBus, ServiceConnection: what the guards that
// talk to the desktop's services share about the system bus.
//
// For the Qt D-Bus implementations in this folder only; nothing outside it sees D-Bus.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantList>

namespace platform {

// DBUS_SYSTEM_BUS_ADDRESS, else the system's own socket. Read from the environment on every use
// (libdbus would remember the first one it saw).
QString SystemBusAddress();

// A bus at a socket path that is not there cannot be reached: nothing is tried then, so that no
// D-Bus connection thread starts on a machine without a system bus.
bool MayReachBus(const QString& address);

// Whether `service` has an owner on `bus` now (bounded by `timeoutMs`).
bool ServiceRuns(const QDBusConnection& bus, const QString& service, int timeoutMs);

// A method call that waits at most `timeoutMs` for its reply.
QDBusMessage CallOnBus(const QDBusConnection& bus, const QString& service, const QString& path,
                       const QString& interface, const QString& method, const QVariantList& arguments, int timeoutMs);

// A connection of its own to the system bus: a service ties what it grants (an inhibition, a
// lock) to the connection that asked, so each guard has one. Not connected until Connect.
class ServiceConnection {
public:
    // The connection's name is `prefix` with a number that no other connection of the process has.
    explicit ServiceConnection(const QString& prefix);
    ~ServiceConnection() { Disconnect(); }
    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;

    // Connected already, or connects now: false, and not connected, when the bus cannot be
    // reached or `service` has no owner on it (asked within `timeoutMs`).
    bool Connect(const QString& service, int timeoutMs);
    void Disconnect();
    bool Connected() const { return connected_; }
    QDBusConnection Bus() const { return QDBusConnection(name_); }

private:
    QString name_;
    bool connected_ = false;
};

}  // namespace platform
