// A serial device asks its adapter for low latency while it is open and puts back exactly what
// was there when it closes; where the driver allows neither way, nothing changes and nothing is
// said. The adapter is tests/support/ftdi-adapter.umockdev in a umockdev test bed (the program
// runs under umockdev-wrapper): its usb-serial port has a `latency_timer` attribute in the fake
// sysfs, and a fake driver answers the serial-flag requests on /dev/ttyUSB0 as the case needs,
// passing every other request on to the pseudo-terminal umockdev puts behind the node.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "platform/SerialDevice.h"
#include "support/PortTestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr char kAdapterDevice[] = "/dev/ttyUSB0";
constexpr char kUsbSerialPort[] = "devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0";
// Flags a driver may report besides low latency; they must come through untouched.
constexpr int kOtherFlags = ASYNC_SKIP_TEST | ASYNC_CALLOUT_NOHUP;

// How the driver answers the serial-flag requests.
enum class FlagRequests {
    Absent,    // not a driver of the serial core: both refused (as a pseudo-terminal does)
    Settable,  // reported and changed
    Refused,   // reported, but changing them is not allowed
};

enum class Attribute { Writable, ReadOnly };

// The FTDI adapter in a test bed of its own, with a fake driver behind its node. The driver runs
// on umockdev's thread; the flags it keeps are under a lock.
class AdapterTestBed {
public:
    AdapterTestBed(FlagRequests requests, int flags) : requests_(requests), flags_(flags) {
        testbed_ = umockdev_testbed_new();
        GError* error = nullptr;
        Check(umockdev_testbed_add_from_file(testbed_, FTDI_ADAPTER, &error), error);
        driver_ = umockdev_ioctl_base_new();
        g_signal_connect_data(driver_, "handle-ioctl", reinterpret_cast<GCallback>(&HandleIoctl), this, nullptr,
                              GConnectFlags{});
        Check(umockdev_testbed_attach_ioctl(testbed_, kAdapterDevice, driver_, &error), error);
    }
    ~AdapterTestBed() {
        g_object_unref(driver_);
        g_object_unref(testbed_);
    }
    AdapterTestBed(const AdapterTestBed&) = delete;
    AdapterTestBed& operator=(const AdapterTestBed&) = delete;

    int Flags() {
        std::lock_guard lock(mutex_);
        return flags_;
    }

    // Puts the attribute in place. A read-only one is a link to a sysctl that even root may not
    // write (the tests may run as root, whom file modes do not stop); it reads as a number.
    void SetTimer(Attribute kind, const std::string& value) const {
        fs::remove(TimerFile());
        if (kind == Attribute::ReadOnly) {
            fs::create_symlink("/proc/sys/kernel/ngroups_max", TimerFile());
        } else {
            std::ofstream(TimerFile()) << value << "\n";
        }
    }

    std::string Timer() const {
        std::ifstream in(TimerFile());
        std::string line;
        std::getline(in, line);
        return line;
    }

private:
    static void Check(gboolean done, GError*& error) {
        if (done) return;
        ADD_FAILURE() << error->message;
        g_clear_error(&error);
    }

    fs::path TimerFile() const {
        std::unique_ptr<gchar, decltype(&g_free)> sys(umockdev_testbed_get_sys_dir(testbed_), &g_free);
        return fs::path(sys.get()) / kUsbSerialPort / "latency_timer";
    }

    static gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        const gulong request = umockdev_ioctl_client_get_request(client);
        if (request == TIOCGSERIAL || request == TIOCSSERIAL) {
            static_cast<AdapterTestBed*>(self)->AnswerFlags(client, request == TIOCSSERIAL);
        } else {
            int error = 0;
            const int result = umockdev_ioctl_client_execute(client, &error, nullptr);
            umockdev_ioctl_client_complete(client, result, error);
        }
        return TRUE;
    }

    void AnswerFlags(UMockdevIoctlClient* client, bool set) {
        if (requests_ == FlagRequests::Absent || (set && requests_ == FlagRequests::Refused)) {
            umockdev_ioctl_client_complete(client, -1, requests_ == FlagRequests::Absent ? ENOTTY : EPERM);
            return;
        }
        UMockdevIoctlData* data =
            umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(serial_struct), nullptr);
        serial_struct serial{};
        std::memcpy(&serial, data->data, sizeof serial);
        {
            std::lock_guard lock(mutex_);
            if (set) flags_ = serial.flags;
            serial.flags = flags_;
        }
        std::memcpy(data->data, &serial, sizeof serial);
        umockdev_ioctl_client_complete(client, 0, 0);
        g_object_unref(data);
    }

    FlagRequests requests_;
    std::mutex mutex_;
    int flags_;
    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* driver_ = nullptr;
};

// What one open and close of a port showed.
struct PortLife {
    int error = 0;
    int flagsWhileOpen = 0;
    std::string timerWhileOpen;
    std::string said;  // on the standard streams, from the open to the close
};

PortLife OpenAndClose(AdapterTestBed& bed, const platform::SerialSettings& settings = {}) {
    PortLife life;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        const auto device = platform::SerialDevice::Open(kAdapterDevice, settings, life.error);
        life.flagsWhileOpen = bed.Flags();
        life.timerWhileOpen = bed.Timer();
    }
    life.said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    return life;
}

struct LatencyCase {
    const char* name;
    FlagRequests requests;
    int flags;  // what the driver reports before the open
    Attribute attribute;
    const char* timer;  // what the attribute holds before (a read-only one: whatever it reads as)
    int flagsWhileOpen;
    const char* timerWhileOpen;  // null: as before
};

// A failure names the case, not its bytes.
void PrintTo(const LatencyCase& row, std::ostream* out) {
    *out << row.name;
}

constexpr int kLow = ASYNC_LOW_LATENCY;

class LowLatencyCase : public testing::TestWithParam<LatencyCase> {};

TEST_P(LowLatencyCase, IsAskedForWhileThePortIsOpenAndPutBackAfter) {
    const LatencyCase& row = GetParam();
    AdapterTestBed bed(row.requests, row.flags);
    bed.SetTimer(row.attribute, row.timer);
    const std::string timerBefore = bed.Timer();
    ASSERT_FALSE(timerBefore.empty());

    const PortLife life = OpenAndClose(bed);

    EXPECT_EQ(life.error, 0);
    EXPECT_EQ(life.flagsWhileOpen, row.flagsWhileOpen);
    EXPECT_EQ(life.timerWhileOpen, row.timerWhileOpen == nullptr ? timerBefore : row.timerWhileOpen);
    EXPECT_EQ(bed.Flags(), row.flags);
    EXPECT_EQ(bed.Timer(), timerBefore);
    EXPECT_EQ(life.said, "");
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, LowLatencyCase,
    testing::Values(
        // The flag where the driver takes it; the adapter's own timer setting stays as it was.
        LatencyCase{"flag_set", FlagRequests::Settable, kOtherFlags, Attribute::Writable, "16", kOtherFlags | kLow,
                    nullptr},
        LatencyCase{"flag_already_set", FlagRequests::Settable, kOtherFlags | kLow, Attribute::Writable, "16",
                    kOtherFlags | kLow, nullptr},
        // Else the timer, where this process may write it.
        LatencyCase{"no_flags_timer_lowered", FlagRequests::Absent, 0, Attribute::Writable, "16", 0, "1"},
        LatencyCase{"flag_refused_timer_lowered", FlagRequests::Refused, kOtherFlags, Attribute::Writable, "16",
                    kOtherFlags, "1"},
        LatencyCase{"timer_of_the_users_own", FlagRequests::Absent, 0, Attribute::Writable, "4", 0, "1"},
        LatencyCase{"timer_already_lowest", FlagRequests::Absent, 0, Attribute::Writable, "1", 0, nullptr},
        LatencyCase{"timer_not_writable", FlagRequests::Refused, kOtherFlags, Attribute::ReadOnly, "", kOtherFlags,
                    nullptr}),
    [](const testing::TestParamInfo<LatencyCase>& row) { return std::string(row.param.name); });

TEST(LowLatency, AnOpenThatFailsChangesNothing) {
    AdapterTestBed bed(FlagRequests::Settable, kOtherFlags);
    bed.SetTimer(Attribute::Writable, "16");
    platform::SerialSettings unsupported;
    unsupported.baud = 12345;

    const PortLife life = OpenAndClose(bed, unsupported);

    EXPECT_EQ(life.error, EINVAL);
    EXPECT_EQ(life.flagsWhileOpen, kOtherFlags);
    EXPECT_EQ(bed.Timer(), "16");
    EXPECT_EQ(life.said, "");
}

// A real pseudo-terminal refuses the serial flags and has no adapter in sysfs: the port opens,
// silently, and works as before.
TEST(LowLatency, APseudoTerminalOpensAsBefore) {
    testsupport::PtyPair pty;
    const int probe = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(probe, 0);
    serial_struct serial{};
    EXPECT_NE(::ioctl(probe, TIOCGSERIAL, &serial), 0);
    ::close(probe);

    int error = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto device = platform::SerialDevice::Open(pty.SlavePath(), {}, error);
    const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    ASSERT_EQ(error, 0);
    EXPECT_EQ(said, "");

    pty.Write("ping");
    std::uint8_t buffer[8] = {};
    ASSERT_TRUE(testsupport::PollUntil([&] { return device->Wait(true, false, 10).readable; }));
    EXPECT_EQ(device->Read(buffer, sizeof buffer).count, 4U);
}

}  // namespace
