#include "session/ChildFrm.h"

namespace session {

void TChildFrm::StartUpgrade() {}

}  // namespace session
