#pragma once

// TApdAbstractStatus: what the transfer component shows its progress on.
//
// The transfer component calls UpdateDisplay for every status notification: First with the
// first status of a transfer, Last with its last, neither for those between. What the display
// reads it reads from its Protocol (the component it is bound to). It needs no widget: the
// progress window is one display (ProgressWindow.h), a test's recorder another.
//
// Thread rules: the owning thread of the component, as all its events.

#include <QObject>

namespace transfer {

class TApdCustomProtocol;

class TApdAbstractStatus : public QObject {
    Q_OBJECT

public:
    explicit TApdAbstractStatus(QObject* owner);

    virtual void UpdateDisplay(bool First, bool Last) = 0;

    TApdCustomProtocol* Protocol() const { return protocol_; }
    // The component's SetStatusDisplay binds it; a display that passes the component on
    // extends this.
    virtual void SetProtocol(TApdCustomProtocol* protocol) { protocol_ = protocol; }

private:
    TApdCustomProtocol* protocol_ = nullptr;
};

}  // namespace transfer
