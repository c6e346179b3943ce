#pragma once

// PtyPair, PollUntil, AwaitDispatcherPass, RecordTriggerEvent: pseudo-terminal pairs, waits and
// a record of trigger events for tests of the real port.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comms/PortInterface.h"

namespace testsupport {

inline constexpr int kTestCom = 7;

// A pseudo-terminal whose master side the test keeps, and a temporary ports folder in which
// COM7 links to the slave side.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& PortsDir() const { return portsDir_; }
    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }
    // Points COM<comNumber> of the ports folder at `target`.
    void Link(int comNumber, const std::string& target) const;

    // Writes every byte, waiting while the slave's input is full (fails the test after 5 s).
    void Write(std::string_view bytes) const;
    // Reads until `count` bytes came or 5 s passed.
    std::string Read(std::size_t count) const;
    void CloseMaster();

private:
    int master_ = -1;
    std::string slavePath_;
    std::string portsDir_;
};

// Waits until `condition` holds, for at most `limit`. Returns whether it held.
bool PollUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// Returns once the port's dispatcher has delivered every event that falls due within
// `afterTicks` ticks from now; used before checking that nothing (more) happened. It arms a
// marker timer of that length and waits for its event: within one wake the dispatcher hands
// out status and data events before timers, and timers in the order of their deadlines. The
// trigger-event record below leaves the marker's event out. False when the marker never came
// (the dispatcher has ended, or stands still).
[[nodiscard]] bool AwaitDispatcherPass(comms::TApdCustomComPort& port, std::uint32_t afterTicks = 1);

// A trigger event as RecordTriggerEvent saw it, with what it could see of its port.
struct RecordedEvent {
    std::uint32_t msg = 0;
    std::uint32_t wParam = 0;
    std::uint32_t lParam = 0;
    bool portFound = false;  // FromDispatcherHandle found the port during the event
    bool portOpen = false;
    std::size_t outUsed = 0;  // the port's output levels during the event
    std::size_t outFree = 0;
    std::uint64_t atMs = 0;  // when it arrived, on the steady clock
};

// The handler to register; one record for every port of the test program.
int RecordTriggerEvent(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam);
void ForgetTriggerEvents();
std::vector<RecordedEvent> TriggerEvents();
std::vector<RecordedEvent> TriggerEventsOf(std::uint32_t msg);

}  // namespace testsupport
