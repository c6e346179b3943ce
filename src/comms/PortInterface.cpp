/*
 * Keeps the process-wide table that turns a 16-bit dispatcher handle back into its port, and hands
 * line bytes to a port's tap. Each access to the table holds the registry's lock, since ports and
 * handlers may use it from different threads.
 */
#include "comms/PortInterface.h"

#include <map>
#include <mutex>

namespace comms {

namespace {

struct DispatcherRegistry {
    std::mutex lock;
    std::map<std::uint16_t, TApdCustomComPort*> ports;
    std::uint16_t next = 1;
};

DispatcherRegistry& Registry() {
    // Built on first use, so a port constructed during static initialisation still finds it ready.
    static DispatcherRegistry registry;
    return registry;
}

}  // namespace

TApdCustomComPort* TApdCustomComPort::FromDispatcherHandle(std::uint16_t handle) {
    auto& r = Registry();
    // The lock covers the lookup only; how long the returned port lives is up to its owner.
    std::lock_guard guard(r.lock);
    const auto it = r.ports.find(handle);
    return it == r.ports.end() ? nullptr : it->second;
}

std::uint16_t TApdCustomComPort::RegisterDispatcher(TApdCustomComPort* port) {
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    // Handles are never 0 and are not re-used while still registered.
    while (r.next == 0 || r.ports.count(r.next) != 0) {
        // After 65535 the counter wraps to 0 and is moved on to 1, then past handles still in the
        // table.
        ++r.next;
    }
    const std::uint16_t handle = r.next++;
    r.ports[handle] = port;
    return handle;
}

void TApdCustomComPort::UnregisterDispatcher(std::uint16_t handle) {
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    r.ports.erase(handle);
}

void TApdCustomComPort::TapSent(const void* bytes, std::size_t count) {
    // Loaded once, so the null test and the call use the same pointer.
    if (LineTap* tap = lineTap_.load(); tap != nullptr && count > 0) {
        tap->Sent(std::string_view(static_cast<const char*>(bytes), count));
    }
}

void TApdCustomComPort::TapReceived(std::string_view bytes) {
    if (LineTap* tap = lineTap_.load(); tap != nullptr && !bytes.empty()) tap->Received(bytes);
}

}  // namespace comms
