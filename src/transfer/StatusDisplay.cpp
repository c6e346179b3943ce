/*
 * Makes the display a QObject child of its owner, which deletes it.
 */
#include "transfer/StatusDisplay.h"

namespace transfer {

TApdAbstractStatus::TApdAbstractStatus(QObject* owner) : QObject(owner) {}

}  // namespace transfer
