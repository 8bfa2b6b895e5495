#include "QtFileChooser.h"
#include "cFileOpR.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kestrova::updater;

namespace {

// Plays the player: waits for the dialog, looks at it, then chooses or cancels.
class DialogDriver {
public:
    explicit DialogDriver(std::function<void(QFileDialog&)> act) : m_act(std::move(act))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            m_timer.stop();
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            selectedFilter = dialog->selectedNameFilter();
            fileMode = dialog->fileMode();
            m_act(*dialog);
        });
        m_timer.start();
    }

    QString title, selectedFilter;
    QStringList filters;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;

private:
    std::function<void(QFileDialog&)> m_act;
    QTimer m_timer;
};

class QtFileChooserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"Parche1.zip", "Parche2.zip", "notas.txt"}) {
            QFile file(QDir(folder.path()).filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        files.setFileChooser(std::make_shared<QtFileChooser>(false));
        files.InitDir = QDir::toNativeSeparators(folder.path()).toStdString();
    }
    std::string native(const char* name) const
    {
        return QDir::toNativeSeparators(QDir(folder.path()).filePath(QString::fromLatin1(name)))
            .toStdString();
    }

    QTemporaryDir folder;
    cFileOpR files;
};

TEST_F(QtFileChooserTest, ShowsTheRequestAndReturnsTheChosenFile)
{
    DialogDriver player([&](QFileDialog& dialog) {
        dialog.selectFile(QDir(folder.path()).filePath("Parche2.zip"));
        static_cast<QDialog&>(dialog).accept();
    });
    files.FilterIndex = 2;
    ASSERT_TRUE(files.ShowOpen({.vTitle = "Elegir parche", .vFilter = "Texto|*.txt|Parches|*.zip;*.ZIP"}));
    EXPECT_EQ(player.title, "Elegir parche");
    EXPECT_EQ(player.filters, (QStringList{"Texto (*.txt)", "Parches (*.zip *.ZIP)"}));
    EXPECT_EQ(player.selectedFilter, "Parches (*.zip *.ZIP)") << "the platform counts filters from 1";
    EXPECT_EQ(files.FileName, native("Parche2.zip"));
    EXPECT_EQ(files.FileTitle, "Parche2.zip");
}

TEST_F(QtFileChooserTest, WithoutAFilterOffersAllFilesUnderTheDefaultTitle)
{
    DialogDriver player([&](QFileDialog& dialog) {
        dialog.selectFile(QDir(folder.path()).filePath("notas.txt"));
        static_cast<QDialog&>(dialog).accept();
    });
    ASSERT_TRUE(files.ShowOpen());
    EXPECT_EQ(player.title, "Abrir");
    EXPECT_EQ(player.filters, (QStringList{"Todos los Archivos (*.*)"}));
    EXPECT_EQ(files.FileName, native("notas.txt"));
}

TEST_F(QtFileChooserTest, SeveralFilesComeBackQuotedAfterTheirFolder)
{
    DialogDriver player([&](QFileDialog& dialog) {
        dialog.selectFile("\"Parche1.zip\" \"Parche2.zip\"");
        static_cast<QDialog&>(dialog).accept();
    });
    files.Flags = OFN_ALLOWMULTISELECT;
    ASSERT_TRUE(files.ShowOpen());
    EXPECT_EQ(player.fileMode, QFileDialog::ExistingFiles);
    EXPECT_EQ(files.FileName, "\"" + QDir::toNativeSeparators(folder.path()).toStdString() +
                                  "\" \"Parche1.zip\" \"Parche2.zip\"");
}

TEST_F(QtFileChooserTest, CancelGivesFalseAndFillsTheErrorRecordWhenAsked)
{
    DialogDriver player([](QFileDialog& dialog) { dialog.reject(); });
    files.CancelError = true;
    files.FileName = "previo.txt";
    EXPECT_FALSE(files.ShowOpen());
    EXPECT_EQ(files.lastError().number, 32755);
    EXPECT_EQ(files.FileName, "previo.txt");
}

} // namespace
