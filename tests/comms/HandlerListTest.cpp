#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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
    handlers.Add(&HeldHandler, "held");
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
    handlers.Add(&SelfAwaitingHandler, "self-awaiting");
    handlers.Deliver(0, 0, 0);
    handlers.AwaitReturn(&SelfAwaitingHandler);
    SUCCEED();
}

// A handler that fails as the test says, and one after it that counts what reaches it.
std::string failure;  // what the failing handler raises: a std::runtime_error, or an int if empty
int calledAfter = 0;

int FailingHandler(std::uint32_t, std::uint32_t, std::uint32_t) {
    if (failure.empty()) throw 7;
    throw std::runtime_error(failure);
}

int CountingHandler(std::uint32_t, std::uint32_t, std::uint32_t) {
    ++calledAfter;
    return 0;
}

TEST(HandlerList, AFailingHandlerIsReportedOncePerFailureByNameAndTheOthersGoOn) {
    std::vector<std::string> lines;
    comms::HandlerList handlers([&](const std::string& line) { lines.push_back(line); });
    handlers.Add(&FailingHandler, "failing step");
    handlers.Add(&CountingHandler, "counter");
    calledAfter = 0;
    const std::vector<std::string> failures{"no record", "no record", "bad block", "no record", "", ""};
    for (const std::string& f : failures) {
        failure = f;
        handlers.Deliver(0, 0, 0);
    }
    EXPECT_EQ(calledAfter, 6);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "trigger handler \"failing step\" failed: no record (the port goes on; this failure is not "
                         "reported again)",
                         "trigger handler \"failing step\" failed: bad block (the port goes on; this failure is not "
                         "reported again)",
                         "trigger handler \"failing step\" failed: an exception of unknown type (the port goes on; "
                         "this failure is not reported again)",
                     }));
}

int OtherFailingHandler(std::uint32_t msg, std::uint32_t wParam, std::uint32_t lParam) {
    return FailingHandler(msg, wParam, lParam);
}

TEST(HandlerList, TheSameFailureOfAnotherHandlerIsReportedToo) {
    std::vector<std::string> lines;
    comms::HandlerList handlers([&](const std::string& line) { lines.push_back(line); });
    handlers.Add(&FailingHandler, "first");
    handlers.Add(&OtherFailingHandler, "second");
    failure = "no record";
    handlers.Deliver(0, 0, 0);
    handlers.Deliver(0, 0, 0);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_NE(lines[0].find("\"first\" failed: no record"), std::string::npos);
    EXPECT_NE(lines[1].find("\"second\" failed: no record"), std::string::npos);
}

}  // namespace
