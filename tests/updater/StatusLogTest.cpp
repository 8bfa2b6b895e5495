/*
 * Checks how Agregar_Log puts coloured lines into a text box and what it does to the window's
 * caption. The fixture registers its own box and window through setStatusLog before each test; the
 * tests then write through Agregar_Log, mostly by way of add, and read the result back from the
 * box's document. Plain text shows the content, while block and fragment formats show colour,
 * weight and slant. The registration lives outside the fixture, so it has to come before the first
 * line is written and be undone after each test.
 */
#include "Module1.h"

#include <QTextBlock>
#include <QTextEdit>
#include <QWidget>
#include <gtest/gtest.h>

namespace Module1 = kestrova::updater::Module1;

namespace {

class StatusLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        box.setReadOnly(true);
        Module1::setStatusLog(&box, &window);
    }
    // Box and window die with the fixture, so the registered pointers are cleared while both still
    // exist.
    void TearDown() override { Module1::setStatusLog(nullptr, nullptr); }

    void add(const QString& text, QColor colour = Qt::white, bool noLineBreak = false)
    {
        Module1::Agregar_Log(text, colour.red(), colour.green(), colour.blue(), false, false, noLineBreak);
    }
    // The colour of the character at `position` of the box's plain text.
    QColor colourAt(int position)
    {
        QTextCursor cursor(box.document());
        // QTextCursor::charFormat describes the character before the cursor, so the cursor has to
        // stand one past the character asked about.
        cursor.setPosition(position + 1);
        return cursor.charFormat().foreground().color();
    }

    QWidget window;
    QTextEdit box;
};

TEST_F(StatusLogTest, KeepsEachLineInItsOwnColour)
{
    const QColor colours[] = {{255, 255, 255}, {255, 100, 200}, {200, 200, 200}, {0, 255, 0}, {255, 0, 0},
                              {255, 255, 0},   {10, 20, 30},    {255, 255, 255}, {0, 255, 0}};
    int n = 0;
    for (const QColor& c : colours)
        add(QStringLiteral("Linea numero %1 del registro....").arg(++n), c);
    const QString text = box.toPlainText();
    EXPECT_EQ(box.document()->blockCount(), 10) << "nine lines and the empty one after the last break";
    QTextBlock block = box.document()->begin();
    for (const QColor& c : colours) {
        ASSERT_TRUE(block.isValid());
        EXPECT_EQ(block.begin().fragment().charFormat().foreground().color(), c)
            << block.text().toStdString();
        block = block.next();
    }
    EXPECT_TRUE(text.startsWith("Linea numero 1 del registro....\n"));
}

TEST_F(StatusLogTest, EmptiesOnlyOnTheCallAfterTheLimitWasPassed)
{
    // The limit counts characters of the text; exactly 700 stays.
    add(QString(699, 'a')); // 699 + line break = 700
    ASSERT_EQ(box.toPlainText().size(), 700);
    // This call finds exactly 700 characters, which is not over the limit, so it appends.
    add("siguiente", Qt::green);
    EXPECT_TRUE(box.toPlainText().startsWith(QString(699, 'a'))) << "700 characters do not empty the log";

    box.clear();
    add(QString(689, 'b')); // 690 with the line break
    // This call finds 690 characters and appends 31 and a break, which makes 722. The limit is
    // passed but nothing is emptied yet; the next call does that before it writes.
    add(QString(31, 'c'));  // the box now holds 722 characters
    EXPECT_EQ(box.toPlainText().size(), 722);
    add("Descarga iniciada.", Qt::green);
    EXPECT_EQ(box.toPlainText(), "Descarga iniciada.\n");
    EXPECT_EQ(colourAt(0), QColor(Qt::green));
}

TEST_F(StatusLogTest, NoLineBreakContinuesTheLineInAnotherColour)
{
    add("Conectando", Qt::white, true);
    add(" con servidor...", Qt::red);
    EXPECT_EQ(box.toPlainText(), "Conectando con servidor...\n");
    EXPECT_EQ(colourAt(0), QColor(Qt::white));
    // "Conectando" fills positions 0 to 9, so position 12 lies inside the second, red piece.
    EXPECT_EQ(colourAt(12), QColor(Qt::red));
}

TEST_F(StatusLogTest, BoldAndItalicApplyToTheirLineOnly)
{
    Module1::Agregar_Log("negrita", 255, 255, 255, true, false, false);
    Module1::Agregar_Log("cursiva", 255, 255, 255, false, true, false);
    QTextBlock first = box.document()->begin();
    EXPECT_EQ(first.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_FALSE(first.begin().fragment().charFormat().fontItalic());
    QTextBlock second = first.next();
    EXPECT_NE(second.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(second.begin().fragment().charFormat().fontItalic());
}

TEST_F(StatusLogTest, SetsTheCaptionOnEveryCall)
{
    window.setWindowTitle("otro");
    add("uno");
    EXPECT_EQ(window.windowTitle(), "Kestrova Launcher, v1.0");
    // 720 characters and a break are over the limit of 700, which sends the next call down the
    // emptying path.
    add(QString(720, 'x'));
    window.setWindowTitle("otro");
    add("vaciado"); // this call empties the box first
    EXPECT_EQ(box.toPlainText(), "vaciado\n");
    EXPECT_EQ(window.windowTitle(), "Kestrova Launcher, v1.0");
}

} // namespace
