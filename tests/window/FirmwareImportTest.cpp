// The window's import of a firmware bundle: the boxes it shows, as a user answers them, and what
// lands in the program's folder.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QFileDialog>
#include <QMessageBox>
#include <filesystem>

#include "session/FirmwareBundle.h"
#include "support/FirmwareBundles.h"
#include "support/GuiTest.h"
#include "window/FirmwareImport.h"
#include "window/MainWindow.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::SigningKeys;

// `folder` plays the program's folder and `work` holds the bundle and its parts. Keeping them
// apart means that a file found in `folder`, other than the keyring, was put there by the import.
class FirmwareImport : public ::testing::Test {
protected:
    // One set of keys serves the whole suite: it is created before the first test and deleted
    // after the last.
    static void SetUpTestSuite() { keys = new SigningKeys; }
    static void TearDownTestSuite() { delete keys; }

    void SetUp() override { testsupport::GuiApp(); }

    std::string Folder() const { return folder.Path().string() + "/"; }
    // Needed before importing a signed bundle, so that the vendor's key is at hand. A failing
    // ASSERT leaves this helper only, not the test that called it.
    void AddKeyring() const {
        fs::create_directories(folder.Path() / "keys");
        ASSERT_TRUE(keys->ExportKeyring({SigningKeys::kVendor}, folder / "keys/vendor.gpg"));
    }
    // The signature covers the same manifest bytes that go into the archive, so both must come
    // from the one string. The file name is fixed, so a second call overwrites the first bundle.
    QString Bundle(bool signedBundle) const {
        const std::string manifest = testsupport::ManifestFor(files, "Q24");
        std::vector<testsupport::TarEntry> entries{{"MANIFEST", Bytes(manifest)}};
        for (const auto& [name, bytes] : files) entries.push_back({name, bytes});
        if (signedBundle) {
            const std::string path = work.Write("MANIFEST", Bytes(manifest));
            EXPECT_TRUE(keys->Sign(SigningKeys::kVendor, path, work / "MANIFEST.sig"));
            entries.push_back({"MANIFEST.sig", peers::ReadFile(work / "MANIFEST.sig")});
        }
        return QString::fromStdString(work.Write("fw.tql772fw", testsupport::MakeTar(entries)));
    }
    // Imports `bundle`, answering the boxes it opens with `answers` in turn, and notes their texts.
    bool Import(const QString& bundle, std::vector<QMessageBox::StandardButton> answers) {
        boxes.clear();
        // ImportFirmware does not return while a box is open, so the answers come from a timer
        // that ticks inside the box's own event loop.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Once the answers are used up nothing is clicked, so a box too many keeps the import
            // waiting. Give one answer for each expected box.
            if (box == nullptr || !box->isVisible() || answers.empty()) return;
            boxes.push_back(box->text().toStdString());
            // The answer leaves the list before the click, so a tick during the click cannot use
            // it twice. It must be a button the box offers, since button() returns null for any
            // other.
            const auto button = answers.front();
            answers.erase(answers.begin());
            box->button(button)->click();
        });
        answer.start(5);
        return window::ImportFirmware(nullptr, Folder(), bundle);
    }

    static SigningKeys* keys;
    peers::TempDir folder;
    peers::TempDir work;
    std::map<std::string, std::vector<std::uint8_t>> files = testsupport::SampleFirmware({"Q24"});
    std::vector<std::string> boxes;
};

SigningKeys* FirmwareImport::keys = nullptr;

TEST_F(FirmwareImport, ASignedBundleIsImportedAndShown) {
    AddKeyring();
    EXPECT_TRUE(Import(Bundle(true), {QMessageBox::Ok}));
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_NE(
        boxes[0].find("Signed by: Test Vendor <vendor@example.com> (" + keys->Fingerprint(SigningKeys::kVendor) + ")"),
        std::string::npos)
        << boxes[0];
    EXPECT_NE(boxes[0].find("Notes: Faster network start."), std::string::npos);
    EXPECT_EQ(peers::ReadFile(folder / "dwl.dwl"), files.at("dwl.dwl"));
}

TEST_F(FirmwareImport, AnUnsignedBundleNeedsAnExplicitYes) {
    const QString bundle = Bundle(false);
    EXPECT_FALSE(Import(bundle, {QMessageBox::No}));
    ASSERT_EQ(boxes.size(), 1U);
    // rfind with position 0 matches only at the start, so this tests for a prefix.
    EXPECT_EQ(boxes[0].rfind("The bundle is not signed.", 0), 0U) << boxes[0];
    EXPECT_FALSE(fs::exists(folder / "MANIFEST"));

    // The same bundle again: Yes accepts the missing signature, Ok closes the box with the result.
    EXPECT_TRUE(Import(bundle, {QMessageBox::Yes, QMessageBox::Ok}));
    ASSERT_EQ(boxes.size(), 2U);
    EXPECT_NE(boxes[1].find("Unsigned: the bundle is not signed; imported as asked"), std::string::npos) << boxes[1];
    EXPECT_NE(peers::ReadFile<std::string>(folder / "MANIFEST.origin").find("signer: unsigned"), std::string::npos);
}

TEST_F(FirmwareImport, ARefusalShowsItsErrorAndChangesNothing) {
    AddKeyring();
    const QString bundle = Bundle(true);
    auto archive = peers::ReadFile(bundle.toStdString());
    // Half an archive is written back under the same name, so the path in `bundle` now leads to
    // the truncated file.
    archive.resize(archive.size() / 2);
    work.Write("fw.tql772fw", archive);
    EXPECT_FALSE(Import(bundle, {QMessageBox::Ok}));
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].rfind("The bundle is refused: ", 0), 0U) << boxes[0];
    EXPECT_FALSE(fs::exists(folder / "dwl.dwl"));
}

TEST_F(FirmwareImport, TheMenuItemAsksForTheBundle) {
    bool started = false;
    // Set up before the window exists, because the connection dialog opens by itself at start-up
    // and would otherwise stay open.
    testsupport::HandleNextModal([&](QDialog& dialog) {  // the connection dialog at start-up
        dialog.reject();
        started = true;
    });
    window::TMainFrm frame(
        "/nonexistent/settings.ini", [](auto& list, auto*) { list.clear(); }, session::TSessionPaths{Folder(), {}});
    frame.show();
    // Waits for the handler to have run and for the dialog to be gone, so that the next handler
    // meets the file dialog and not this one.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return started && !QApplication::activeModalWidget(); }));
    QAction* item = frame.findChild<QAction*>("mnuImport");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "&Import firmware\u2026");
    bool asked = false;
    // Has to be in place before trigger(), as `asked` is checked right after that call returns.
    testsupport::HandleNextModal([&](QDialog& dialog) {
        asked = qobject_cast<QFileDialog*>(&dialog) != nullptr;
        dialog.reject();
    });
    item->trigger();
    EXPECT_TRUE(asked);
}

}  // namespace
