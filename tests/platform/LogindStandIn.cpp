// A stand-in for logind on the bus that DBUS_SYSTEM_BUS_ADDRESS names, for the tests of the
// shutdown inhibitor. It owns org.freedesktop.login1 and answers Manager.Inhibit as logind does:
// with a file descriptor whose last copy closing releases the lock. Every call is appended to the
// log file (first argument) as "Inhibit WHAT|WHO|WHY|MODE" before it is answered, and every lock
// released as "Released WHY" once the caller has closed all its copies. With the second argument
// "refuse" every call is answered with an access error.
//
// Usage: logind-stand-in LOGFILE [refuse]
// Prints "ready" once the name is owned.

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QFile>
#include <QSocketNotifier>
#include <cstdio>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");

class StandIn final : public QDBusVirtualObject {
public:
    StandIn(QString logFile, bool refuse) : log_(std::move(logFile)), refuse_(refuse) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.path() != kManagerPath || message.interface() != kManagerInterface ||
            message.member() != QLatin1String("Inhibit")) {
            return false;
        }
        const QVariantList args = message.arguments();
        QStringList texts;
        for (const QVariant& arg : args) texts << arg.toString();
        Record(QStringLiteral("Inhibit %1\n").arg(texts.join(QLatin1Char('|'))));
        if (refuse_) {
            return connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                            QStringLiteral("Permission denied")));
        }
        return connection.send(message.createReply(QVariant::fromValue(Lock(args.value(2).toString()))));
    }

private:
    // The caller gets the write end; the read end sees the end of the file once every copy of it
    // has closed.
    QDBusUnixFileDescriptor Lock(const QString& why) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return {};
        auto* watch = new QSocketNotifier(ends[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(watch, &QSocketNotifier::activated, watch, [this, watch, why] {
            char byte = 0;
            if (::read(static_cast<int>(watch->socket()), &byte, 1) > 0) return;
            watch->setEnabled(false);
            ::close(static_cast<int>(watch->socket()));
            watch->deleteLater();
            Record(QStringLiteral("Released %1\n").arg(why));
        });
        QDBusUnixFileDescriptor lock(ends[1]);  // a copy
        ::close(ends[1]);
        return lock;
    }

    void Record(const QString& line) const {
        QFile file(log_);
        if (file.open(QIODevice::Append)) file.write(line.toUtf8());
    }

    QString log_;
    bool refuse_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: logind-stand-in LOGFILE [refuse]\n");
        return 2;
    }
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")), "stand-in");
    StandIn standIn(args[1], args.value(2) == QLatin1String("refuse"));
    if (!bus.registerVirtualObject(kManagerPath, &standIn) || !bus.registerService(kService)) {
        std::fprintf(stderr, "stand-in: cannot serve on the bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
