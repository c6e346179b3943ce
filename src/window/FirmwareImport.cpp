/*
 * Imports a firmware bundle in at most two passes and reports the outcome in message boxes. The
 * first pass does not allow unsigned content; a second one, with that allowed, runs only if the
 * first result is marked unsigned and the user agrees. Both go through the same helper and differ
 * in that flag alone.
 */
#include "window/FirmwareImport.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include "session/FirmwareBundle.h"
#include "session/FirmwareTrust.h"

namespace window {
namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

session::TImportResult Import(const std::string& folder, const QString& bundle, bool allowUnsigned) {
    // The path is converted with Qt's file name encoding, so the bytes name the same file outside
    // Qt.
    return session::ImportBundle(
        {QFile::encodeName(bundle).toStdString(), folder, session::TrustedKeyFolders(folder), allowUnsigned});
}

bool ConfirmUnsigned(QWidget* parent, const session::TImportResult& refused) {
    const QString question = Text(refused.Problem) +
                             "\n\nNobody vouches for its files. Import it anyway, as unsigned firmware? Only do so "
                             "if you trust where it came from.";
    return QMessageBox::question(parent, kImportFirmwareCaption, question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace

bool ImportFirmware(QWidget* parent, const std::string& folder, const QString& bundle) {
    session::TImportResult result = Import(folder, bundle, false);
    // A bundle refused for another reason takes neither branch and reaches the warning below.
    if (!result.Imported && result.Unsigned && ConfirmUnsigned(parent, result)) {
        result = Import(folder, bundle, true);
    } else if (!result.Imported && result.Unsigned) {
        return false;  // the user said No: nothing more to tell
    }
    // A confirmed second pass can still fail and is reported here too.
    if (!result.Imported) {
        QMessageBox::warning(parent, kImportFirmwareCaption, Text(result.Problem + "\n\n" + result.Hint));
        return false;
    }
    QString lines;
    for (const std::string& line : session::ImportedLines(*result.Imported)) lines += Text(line) + "\n";
    QMessageBox::information(parent, kImportFirmwareCaption, lines.trimmed());
    return true;
}

void ChooseAndImportFirmware(QWidget* parent, const std::string& folder) {
    const QString bundle = QFileDialog::getOpenFileName(parent, kImportFirmwareCaption, {},
                                                        "Firmware bundles (*.tql772fw *.tar *.tar.gz);;All files (*)");
    // Cancelling the file dialog gives an empty name, and nothing happens.
    if (!bundle.isEmpty()) ImportFirmware(parent, folder, bundle);
}

}  // namespace window
