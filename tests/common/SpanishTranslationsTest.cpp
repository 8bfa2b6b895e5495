// Qt's own texts on screen read Spanish: the context menus of the log and of
// a text field, and the button of a message box.
#include "SpanishTranslations.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Reduces menu entries to their bare words: the ampersand that marks the shortcut letter goes, and
// so does the key combination after a tab, so "&Copiar\tCtrl+C" becomes "Copiar". Separators have
// no text to compare and are skipped.
QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    return texts;
}

TEST(SpanishTranslationsTest, QtsOwnTextsReadSpanish)
{
    // This folder is empty, so loaded() can only be true if the translations are found somewhere
    // else.
    QTemporaryDir applicationFolder;
    kestrova::SpanishTranslations spanish(applicationFolder.path());
    ASSERT_TRUE(spanish.loaded()) << "Qt's Spanish translations are missing (Debian: qt6-translations-l10n)";

    QTextEdit log;
    log.setReadOnly(true);
    log.setPlainText(QStringLiteral("Conectando con servidor..."));
    log.selectAll();
    // The caller owns the menu that createStandardContextMenu returns, hence the unique_ptr. Its
    // texts are looked up when it is created, so spanish must still be alive at this point.
    const std::unique_ptr<QMenu> logMenu(log.createStandardContextMenu());
    EXPECT_TRUE(actionTexts(logMenu.get()).contains(QStringLiteral("Copiar")))
        << actionTexts(logMenu.get()).join(", ").toStdString();

    QLineEdit id;
    id.setText(QStringLiteral("cuenta"));
    const std::unique_ptr<QMenu> idMenu(id.createStandardContextMenu());
    const QStringList idTexts = actionTexts(idMenu.get());
    for (const char* expected : {"Deshacer", "Cortar", "Copiar", "Pegar", "Seleccionar todo"})
        EXPECT_TRUE(idTexts.contains(QString::fromUtf8(expected)))
            << expected << " in " << idTexts.join(", ").toStdString();

    // The box is never shown; its standard button has its text as soon as the box is built.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Kestrova Launcher"), QStringLiteral("texto"),
                    QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text().remove(QLatin1Char('&')), QStringLiteral("Aceptar"));
}

// The translations last only as long as their object. It is destroyed at the end of the inner
// block, and the menu is created after that, so its entries must no longer be Spanish.
TEST(SpanishTranslationsTest, TextsGoBackToEnglishOnceRemoved)
{
    {
        QTemporaryDir applicationFolder;
        kestrova::SpanishTranslations spanish(applicationFolder.path());
    }
    QTextEdit log;
    log.setPlainText(QStringLiteral("x"));
    log.selectAll();
    const std::unique_ptr<QMenu> menu(log.createStandardContextMenu());
    EXPECT_FALSE(actionTexts(menu.get()).contains(QStringLiteral("Copiar")));
}

} // namespace
