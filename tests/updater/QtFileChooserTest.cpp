/*
 * Drives the real Qt open-file dialog behind cFileOpR::ShowOpen and checks both what the dialog
 * was given and what comes back in the cFileOpR fields. Each dialog test first sets up a
 * ModalDialogDriver with a callback, then calls ShowOpen, which blocks until that callback
 * finishes the dialog. Callbacks made by choose() copy the dialog's state into the fixture's seen,
 * so the test can examine it after the dialog is gone. The name filter conversion is checked on
 * its own, without a dialog.
 */
#include "QtFileChooser.h"
#include "cFileOpR.h"

#include "ModalDialogDriver.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kestrova::updater;
using kestrova::testing::ModalDialogDriver;

namespace {

// What the player saw in the dialog before finishing it.
struct Seen {
    QString title, selectedFilter;
    QStringList filters;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QStringList selection;
};

class QtFileChooserTest : public ::testing::Test {
protected:
    // The files have to exist before a dialog opens, as the tests pick them from its listing by
    // name. They stay empty, since only their names matter.
    void SetUp() override
    {
        for (const char* name : {"Parche1.zip", "Parche2.zip", "notas.txt"}) {
            QFile file(path(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        files.setFileChooser(std::make_shared<QtFileChooser>(false));
        files.InitDir = QDir::toNativeSeparators(folder.path()).toStdString();
    }
    // Keeps Qt's forward slashes, the form selectedFiles() returns, so the result compares
    // directly with a dialog's selection. Expected values for FileName need toNativeSeparators on
    // top.
    QString path(const char* name) const { return QDir(folder.path()).filePath(QString::fromLatin1(name)); }

    // Types the names, and accepts only once the dialog really holds it:
    // the dialog lists its folder in the background and may not have it yet.
    std::function<bool(QFileDialog&)> choose(const QString& typed, const QStringList& expected)
    {
        // The names are captured by value because the callback runs after choose() has returned.
        // It also writes to seen through this, so it must not outlive the fixture.
        return [this, typed, expected](QFileDialog& dialog) {
            // Refreshed on every call, so after a failure seen.selection still tells what the
            // dialog held last.
            seen = {dialog.windowTitle(), dialog.selectedNameFilter(), dialog.nameFilters(),
                    dialog.fileMode(), dialog.selectedFiles()};
            // The comparison includes the order of the files. False means not finished yet: the
            // name is typed again on the next call, until the listing has caught up.
            if (seen.selection != expected) {
                // Typed as the player types it: selectFile() leaves alone a name field that has focus.
                if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(typed);
                return false;
            }
            // QFileDialog makes done() protected while QDialog has it public, hence the cast. The
            // call is virtual and still runs QFileDialog's own version.
            static_cast<QDialog&>(dialog).done(QDialog::Accepted);
            return true;
        };
    }

    QTemporaryDir folder;
    cFileOpR files;
    Seen seen;
};

// Semicolons between patterns become blanks, and blanks around the description are trimmed. The
// pattern is left out only if the description already shows that same one: "Imagen (*.bmp)" with
// "*.jpg" ends up with both.
TEST(QtFileChooserNameFilter, JoinsPatternsAndKeepsADescriptionThatAlreadyShowsThem)
{
    const struct {
        const char* description;
        const char* pattern;
        const char* filter;
    } cases[] = {
        {"Texto", "*.txt", "Texto (*.txt)"},
        {"Parches", "*.zip;*.ZIP", "Parches (*.zip *.ZIP)"},
        {"Todos los Archivos (*.*)", "*.*", "Todos los Archivos (*.*)"},
        {" Mapas ", "*.map", "Mapas (*.map)"},
        {"Imagen (*.bmp)", "*.jpg", "Imagen (*.bmp) (*.jpg)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(QtFileChooser::nameFilter({c.description, c.pattern}), QString::fromUtf8(c.filter));
    }
}

TEST_F(QtFileChooserTest, ShowsTheRequestAndReturnsTheChosenFile)
{
    ModalDialogDriver<QFileDialog> player("the open-file dialog",
                                          choose("Parche2.zip", {path("Parche2.zip")}));
    // Counts from 1, so 2 selects the second description and pattern pair, "Parches".
    files.FilterIndex = 2;
    const bool chosen =
        files.ShowOpen({.vTitle = "Elegir parche", .vFilter = "Texto|*.txt|Parches|*.zip;*.ZIP"});
    // Checked before the result, so that a dialog that never held the file is reported with its
    // last selection and not just as a false return.
    ASSERT_TRUE(player.finished()) << player.failure().toStdString() << "; the dialog held "
                                   << seen.selection.join(", ").toStdString();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(seen.title, "Elegir parche");
    EXPECT_EQ(seen.filters, (QStringList{"Texto (*.txt)", "Parches (*.zip *.ZIP)"}));
    EXPECT_EQ(seen.selectedFilter, "Parches (*.zip *.ZIP)") << "the platform counts filters from 1";
    EXPECT_EQ(seen.fileMode, QFileDialog::AnyFile);
    EXPECT_EQ(files.FileName, QDir::toNativeSeparators(path("Parche2.zip")).toStdString());
    EXPECT_EQ(files.FileTitle, "Parche2.zip");
}

TEST_F(QtFileChooserTest, SeveralFilesComeBackQuotedAfterTheirFolder)
{
    ModalDialogDriver<QFileDialog> player(
        "the open-file dialog with two files",
        choose("\"Parche1.zip\" \"Parche2.zip\"", {path("Parche1.zip"), path("Parche2.zip")}));
    files.Flags = OFN_ALLOWMULTISELECT;
    const bool chosen = files.ShowOpen();
    ASSERT_TRUE(player.finished()) << player.failure().toStdString() << "; the dialog held "
                                   << seen.selection.join(", ").toStdString();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(seen.title, "Abrir");
    EXPECT_EQ(seen.filters, (QStringList{"Todos los Archivos (*.*)"}));
    EXPECT_EQ(seen.fileMode, QFileDialog::ExistingFiles);
    // The folder comes first and the bare names follow, each in its own quotes and separated by
    // one blank.
    EXPECT_EQ(files.FileName, "\"" + QDir::toNativeSeparators(folder.path()).toStdString() +
                                  "\" \"Parche1.zip\" \"Parche2.zip\"");
}

TEST_F(QtFileChooserTest, CancelGivesFalseAndFillsTheErrorRecordWhenAsked)
{
    ModalDialogDriver<QFileDialog> player("the open-file dialog to cancel", [](QFileDialog& dialog) {
        dialog.reject();
        return true;
    });
    files.CancelError = true;
    // Set beforehand to show that a cancelled dialog leaves the earlier name in place.
    files.FileName = "previo.txt";
    const bool chosen = files.ShowOpen();
    ASSERT_TRUE(player.finished()) << player.failure().toStdString();
    EXPECT_FALSE(chosen);
    EXPECT_EQ(files.lastError().number, 32755);
    EXPECT_EQ(files.FileName, "previo.txt");
}

} // namespace
