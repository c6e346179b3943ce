#pragma once

// ImportFirmware, ChooseAndImportFirmware: the window's import of a firmware bundle, from the
// TQL-772 menu's "Import firmware..." item.
//
// The bundle is verified and placed as the command line's --import does it. A bundle that is
// unsigned, or whose signature no keyring can check, is imported only after the user confirms it
// in a question that says so (default No); the import then records it as unsigned. Success shows
// what was imported (the release, the hardware versions, the signer, the notes' first lines); a
// refusal shows its error and what to do. All on the GUI thread, modal to `parent`.

#include <QString>
#include <string>

class QWidget;

namespace window {

inline constexpr char kImportFirmwareCaption[] = "Import firmware";

// Imports the bundle at `bundle` into `folder` (ending with '/'); true when it was imported.
bool ImportFirmware(QWidget* parent, const std::string& folder, const QString& bundle);

// Asks for the bundle with a file dialog, then imports it as above.
void ChooseAndImportFirmware(QWidget* parent, const std::string& folder);

}  // namespace window
