#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "comms/Dispatcher.h"

namespace {

// A handler that is stopped inside its call until the test lets it go, so that the test can
// deregister it from another thread while the call is running.
std::promise<void> entered;
std::shared_future<void> release;
std::atomic<bool> returned{false};

int HeldHandler(std::uint32_t, std::uint32_t, std::uint32_t) {
    entered.set_value();
    release.wait();
    returned = true;
    return 0;
}

TEST(HandlerList, AwaitReturnWaitsForACallThatBeganBeforeTheRemoval) {
    entered = {};
    std::promise<void> letGo;
    release = letGo.get_future().share();
    returned = false;

    comms::HandlerList handlers;
    handlers.Add(&HeldHandler);
    std::thread dispatcher([&] { handlers.Deliver(0, 0, 0); });
    entered.get_future().wait();
    handlers.Remove(&HeldHandler);

    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        letGo.set_value();
    });
    handlers.AwaitReturn(&HeldHandler);
    // What the handler works on may be freed now: its call has ended.
    EXPECT_TRUE(returned);
    releaser.join();
    dispatcher.join();
}

comms::HandlerList* selfList = nullptr;

int SelfAwaitingHandler(std::uint32_t, std::uint32_t, std::uint32_t) {
    selfList->Remove(&SelfAwaitingHandler);
    selfList->AwaitReturn(&SelfAwaitingHandler);  // must not wait for its own call
    return 0;
}

TEST(HandlerList, AwaitReturnFromInsideTheCallReturnsAtOnce) {
    comms::HandlerList handlers;
    selfList = &handlers;
    handlers.Add(&SelfAwaitingHandler);
    handlers.Deliver(0, 0, 0);
    handlers.AwaitReturn(&SelfAwaitingHandler);
    SUCCEED();
}

}  // namespace
