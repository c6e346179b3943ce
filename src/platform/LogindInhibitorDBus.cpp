#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include "platform/ShutdownInhibitor.h"
#include "platform/SystemBus.h"

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");

// logind answers at once; a hung one must not hold the sessions up for long.
constexpr int kLookupTimeoutMs = 500;
constexpr int kInhibitTimeoutMs = 1500;

// logind keeps the lock while any copy of the descriptor it handed out stays open: the lock is
// the descriptor, and letting go is closing it.
class LogindInhibitor final : public ShutdownInhibitor {
public:
    ~LogindInhibitor() override { Release(); }

    bool Hold(const std::string& who, const std::string& why) override {
        if (!connection_.Connect(kService, kLookupTimeoutMs)) return false;
        const QDBusMessage reply =
            CallOnBus(connection_.Bus(), kService, kManagerPath, kManagerInterface, QStringLiteral("Inhibit"),
                      {QStringLiteral("shutdown:sleep"), QString::fromStdString(who), QString::fromStdString(why),
                       QStringLiteral("block")},
                      kInhibitTimeoutMs);
        const auto lock = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
        if (reply.type() != QDBusMessage::ReplyMessage || !lock.isValid()) {
            if (!lock_.isValid()) connection_.Disconnect();
            return lock_.isValid();  // a refused new reason leaves the old hold in place
        }
        lock_ = lock;  // the old descriptor closes here, after the new one is in place
        return true;
    }

    void Release() override {
        lock_ = QDBusUnixFileDescriptor();
        connection_.Disconnect();
    }

private:
    ServiceConnection connection_{QStringLiteral("tql772-shutdown-inhibitor")};
    QDBusUnixFileDescriptor lock_;
};

}  // namespace

std::unique_ptr<ShutdownInhibitor> MakeLogindInhibitor() {
    return std::make_unique<LogindInhibitor>();
}

}  // namespace platform
