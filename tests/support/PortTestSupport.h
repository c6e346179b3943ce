#pragma once

// Pseudo-terminal pairs, an event spy and a bounded wait for the port tests.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace comms_test {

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
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// Gives the dispatcher time for a few wakes; used before checking that nothing happened.
void LetDispatcherRun();

// A recording trigger handler: every event it receives, with what it could see of its port.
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

namespace spy {
int Record(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam);
void Reset();
std::vector<RecordedEvent> Events();
std::vector<RecordedEvent> EventsOf(std::uint32_t msg);
}  // namespace spy

}  // namespace comms_test
