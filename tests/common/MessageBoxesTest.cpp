// The real modal boxes the programs show, answered as a player would.
#include "MessageBoxes.h"

#include "ModalDialogDriver.h"

#include <QAbstractButton>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using kestrova::QtMessageBoxes;
using kestrova::testing::ModalDialogDriver;

namespace {

// The box that offers to try again reads "Reintentar" and "Cancelar"
// whatever Qt's translations, starts on "Reintentar", and says which one
// the player chose; closing it (Escape) cancels.
TEST(MessageBoxesTest, TheRetryBoxOffersReintentarAndCancelar)
{
    const QString text =
        QStringLiteral("«Juego.exe» está abierto en «Juego» (proceso 4312): ciérrelo y pulse "
                       "Reintentar");
    const struct {
        const char* what;
        const char* press; // a button's text, or nothing for Escape
        bool retry;
    } cases[] = {
        {"Reintentar", "Reintentar", true},
        {"Cancelar", "Cancelar", false},
        {"Escape", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList buttons;
        QString shown, defaultButton;
        ModalDialogDriver<QMessageBox> player("the retry box", [&](QMessageBox& box) {
            if (!box.isVisible())
                return false;
            shown = box.text();
            for (QAbstractButton* button : box.buttons())
                buttons << button->text();
            defaultButton = box.defaultButton() ? box.defaultButton()->text() : QString();
            // What the player sees, for a look by eye when asked for.
            const QString folder = qEnvironmentVariable("KESTROVA_SCREENSHOT_DIR");
            if (!folder.isEmpty() && c.retry)
                box.grab().save(QDir(folder).filePath(QStringLiteral("retry-box.png")));
            if (!c.press) {
                QTest::keyClick(&box, Qt::Key_Escape);
                return true;
            }
            for (QAbstractButton* button : box.buttons())
                if (button->text() == QString::fromUtf8(c.press)) {
                    button->click();
                    return true;
                }
            return false;
        });
        const bool retry = QtMessageBoxes().askRetry(text, QStringLiteral("Kestrova Launcher"));
        ASSERT_TRUE(player.finished()) << player.failure().toStdString();
        EXPECT_EQ(retry, c.retry);
        EXPECT_EQ(shown, text);
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancelar"), QStringLiteral("Reintentar")}));
        EXPECT_EQ(defaultButton, QStringLiteral("Reintentar"));
    }
}

} // namespace
