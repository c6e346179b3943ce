#pragma once

// SystemBusAddress, MayReachBus, CallOnBus: what the guards that talk to the desktop's services
// share about the system bus.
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

}  // namespace platform
