#pragma once

// ImportNow: --import, a firmware bundle verified and placed in the program's folder.
//
// Text: the lines of session::ImportedLines, or the refusal and its hint on the error stream.
// JSON: one object of type "import" with the bundle, its SHA-256, the release, the hardware
// versions, the signer's fingerprint and name (or "unsigned") and the notes' first line; a
// refusal is an object of type "error" with the code "import".

#include <string>

namespace cli {

// Imports `bundle` into `folder` (ending with '/'); the exit status: 0 imported, 1 refused.
int ImportNow(const std::string& bundle, const std::string& folder, bool allowUnsigned, bool json);

}  // namespace cli
