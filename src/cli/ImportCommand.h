#pragma once

// ImportNow: --import, a firmware bundle verified and placed in the program's folder.
//
// Text: the lines of session::ImportedLines, or the refusal and its hint on the error stream.
// JSON: one object of type "import" with "bundle", "bundle_sha256", "release", "hardware" (an
// array), "signer" (the fingerprint, or "unsigned"), "signer_name" and "notes" (the first line); a
// refusal is an object of type "error" with the code "import", its "text" and "hint".

#include <string>

namespace cli {

// Imports `bundle` into `folder` (ending with '/'); the exit status: 0 imported, 1 refused.
int ImportNow(const std::string& bundle, const std::string& folder, bool allowUnsigned, bool json);

}  // namespace cli
