#pragma once

// TReplyWake: the line tap that wakes a waiting command exchange as the module's bytes arrive.
//
// It passes every byte on to the tap behind it (the upgrade record) and, while armed, tells its
// own thread that bytes have arrived: one BytesArrived per burst, however many reads the port's
// thread makes before that thread gets to it. An exchange waits armed, so it takes each reply
// as it comes instead of looking at the port every millisecond; an upload runs disarmed, so its
// acknowledgements cost nothing beyond the pass-on.
//
// Thread rules: lives on the thread that arms it and receives BytesArrived (the session's);
// Sent and Received come from the port's threads (comms::LineTap). The tap behind is set while
// the port is closed.

#include <QObject>
#include <atomic>

#include "comms/PortInterface.h"

namespace session {

class TReplyWake final : public QObject, public comms::LineTap {
    Q_OBJECT

public:
    void SetNext(comms::LineTap* next) { next_ = next; }
    void SetArmed(bool armed) { armed_ = armed; }

    void Sent(std::string_view bytes) override;
    void Received(std::string_view bytes) override;

signals:
    void BytesArrived();

private:
    comms::LineTap* next_ = nullptr;
    std::atomic<bool> armed_{false};
    std::atomic<bool> pending_{false};  // a BytesArrived is on its way
};

}  // namespace session
