#include "discovery/ModemThread.h"

namespace discovery {

namespace {
constexpr std::chrono::milliseconds kMessageWait{1};
}  // namespace

TModemThread::TModemThread(platform::Telephony& telephony, platform::Telephony::LineApp lineApp,
                           platform::Telephony::Event notificationEvent, std::chrono::milliseconds waitLimit)
    : telephony_(telephony),
      lineApp_(lineApp),
      notificationEvent_(notificationEvent),
      waitLimit_(waitLimit),
      thread_([this] { Execute(); }) {}

TModemThread::~TModemThread() {
    Terminate();
    thread_.join();
}

// After a signalled wait the thread goes straight back to waiting: the termination request is
// looked at only when a wait ends without the event.
void TModemThread::Execute() {
    while (!Terminated()) {
        while (telephony_.WaitForEvent(notificationEvent_, waitLimit_) == platform::EventWaitResult::Signalled) {
            DrainMessages();
        }
    }
}

void TModemThread::DrainMessages() {
    while (telephony_.GetMessage(lineApp_, kMessageWait) && !Terminated()) {
    }
}

}  // namespace discovery
