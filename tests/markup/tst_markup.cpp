// The tag mark-up: what text each mark-up leaves, the style of chosen characters, and the
// area's state afterwards.
#include <QScrollBar>
#include <QTextEdit>
#include <QtTest>

#include "support/TextStyles.h"
#include "ui/StyledTextArea.h"
#include "ui/TagMarkup.h"
#include "ui/WindowKit.h"

// Registering the list type lets the expected styles sit in a QTest data column and come back out
// through QFETCH.
Q_DECLARE_METATYPE(QList<CharStyle>)

namespace {

// Both helpers default to size 12, the size prepare gives the area, so rows name a size only where
// a font tag changes it.
CharStyle plain(int at, int size = 12) { return plainAt(at, size); }
CharStyle bold(int at, int size = 12) { return boldAt(at, size); }
CharStyle italic(int at) { return italicAt(at); }

// A text area as the windows make it: text size 12, read-only.
void prepare(QTextEdit &edit, const QString &markup)
{
    // The size goes on the widget and on the document's default font, so text that SetText puts in
    // afterwards starts at 12 too.
    QFont font = edit.font();
    SetTextSize(font, 12);
    edit.setFont(font);
    edit.document()->setDefaultFont(font);
    edit.setReadOnly(true);
    // A small area makes the forty-one lines in endsAtTheTop overflow, giving the scroll bar a
    // range to check.
    edit.resize(200, 60);
    StyledTextArea(&edit).SetText(markup);
}

// Rows join their lines with '\r', yet every expected text has '\n', so SetText turns each '\r'
// into a line break.
QString lines(const QStringList &list)
{
    return list.join(QLatin1Char('\r'));
}

} // namespace

class TestMarkup : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the mark-up, whether the entity pass also runs, the plain text left and the
    // style at chosen positions; an empty style list checks the text alone.
    void render_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<bool>("entities");   // run the entity pass after the tag pass
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<CharStyle>>("styles");

        // "<b>Author:</b>" leaves "Author:" at 0 to 6 in bold, the break at 7, and "name" at 8 to
        // 11 plain.
        QTest::newRow("worked example") << lines({"<b>Author:</b>", "name"}) << false << "Author:\nname"
                                        << QList<CharStyle>{bold(0), bold(6), plain(8), plain(11)};
        QTest::newRow("no tag") << "a > b" << false << "a > b" << QList<CharStyle>{plain(0), plain(4)};
        QTest::newRow("> before the first <") << "a > b<b>c" << false << "a > bc"
                                              << QList<CharStyle>{plain(4), bold(5)};
        // An unclosed b carries bold past the line break: 'f' at 6 is still bold.
        QTest::newRow("opening b alone") << lines({"ab<b>cd", "ef"}) << false << "abcd\nef"
                                         << QList<CharStyle>{plain(1), bold(2), bold(6)};
        QTest::newRow("closing b alone") << "ab</b>cd" << false << "abcd" << QList<CharStyle>{plain(0), plain(3)};
        QTest::newRow("name with words after it") << "x<b class=\"h\">y" << false << "xy"
                                                  << QList<CharStyle>{plain(0), bold(1)};
        QTest::newRow("content beginning with a blank") << "x< b>y" << false << "xy" << QList<CharStyle>{plain(1)};
        QTest::newRow("empty tag") << "x<>y" << false << "xy" << QList<CharStyle>{plain(1)};
        QTest::newRow("unknown names") << "<u>x<br>y<bold>z" << false << "xyz"
                                       << QList<CharStyle>{plain(0), plain(1), plain(2)};
        // A '<' reaches to the next '>', wherever it is, and goes as a tag: "a " and " d" are
        // left, so 'e' lands at 4.
        QTest::newRow("< meant as text") << "a < b and c > d<b>e" << false << "a  de"
                                         << QList<CharStyle>{plain(3), bold(4)};
        // A '<' with no '>' after it stays as text, and bold runs on through it to 'b' at 5.
        QTest::newRow("< with no > after it") << "<b>x<y</b" << false << "x<y</b"
                                              << QList<CharStyle>{bold(0), bold(5)};
        QTest::newRow("italic") << "<i>a</i>b" << false << "ab" << QList<CharStyle>{italic(0), plain(1)};
        QTest::newRow("names without regard to case") << "<B>a</B><I>b" << false << "ab"
                                                      << QList<CharStyle>{bold(0), italic(1)};
        QTest::newRow("font 10 between 12") << "a<font size=\"10\">b</font>c" << false << "abc"
                                            << QList<CharStyle>{plain(0), plain(1, 10), plain(2)};
        // A closing font tag does not pop a stack: after both closings 'C' and 'D' are 10, not 10
        // and then 12.
        QTest::newRow("nested fonts do not nest")
            << "<font size=\"10\">A<font size=\"14\">B</font>C</font>D" << false << "ABCD"
            << QList<CharStyle>{plain(0, 10), plain(1, 14), plain(2, 10), plain(3, 10)};
        // Closing returns to the size set by the font tag before the last one, here 10, not to the
        // area's 12.
        QTest::newRow("adjacent fonts remember the first's size")
            << "a<font size=\"10\"><font size=\"14\">b</font>c" << false << "abc"
            << QList<CharStyle>{plain(0), plain(1, 14), plain(2, 10)};
        // With no font tag before, a closing tag goes back to the area's size.
        QTest::newRow("/font first: size 0 is the area's size")
            << "a</font>b<font size=\"14\">c</font>d" << false << "abcd"
            << QList<CharStyle>{plain(0), plain(1), plain(2, 14), plain(3)};
        // The size is the first quoted number in the tag, whatever attribute it follows; a quote
        // left open still gives 16.
        QTest::newRow("size from the quotes only") << "<font face=x \"9\" size=\"20\">a<font size=\"16>b" << false
                                                   << "ab" << QList<CharStyle>{plain(0, 9), plain(1, 16)};
        // A size that is not a number changes nothing; fractions round to the nearest whole size,
        // 10.6 to 11 and 9.4 to 9.
        QTest::newRow("no number, fractions") << "<font size=\"big\">a<font size=\"10.6\">b<font size=\"9.4\">c"
                                              << false << "abc"
                                              << QList<CharStyle>{plain(0), plain(1, 11), plain(2, 9)};
        QTest::newRow("title as the help text has it")
            << lines({"<b><font size=\"14\">Title</font></b>", "", "<b>Contents</b>", "- Overview"}) << false
            << "Title\n\nContents\n- Overview"
            << QList<CharStyle>{bold(0, 14), bold(4, 14), bold(7), bold(14), plain(16)};
        // A character that takes more than one byte before a tag must not shift where the tag's
        // style begins.
        QTest::newRow("multi-byte character before a tag") << QString::fromUtf8("\xc3\xa9<b>x</b>y") << false
                                                            << QString::fromUtf8("\xc3\xa9xy")
                                                            << QList<CharStyle>{plain(0), bold(1), plain(2)};
        QTest::newRow("character outside the BMP before a tag")
            << QString::fromUtf8("\xf0\x9f\x98\x80<b>x</b>y<font size=\"10\">z") << false
            << QString::fromUtf8("\xf0\x9f\x98\x80xyz")
            << QList<CharStyle>{plain(0), bold(1), plain(2), plain(3, 10)};

        // The entity pass runs after the tag pass, so the brackets it makes stay as text and are
        // not read as a tag.
        QTest::newRow("entities become plain brackets") << "&lt;b&gt;x" << true << "<b>x"
                                                        << QList<CharStyle>{plain(0), plain(3)};
        // The entity is named by the word after '&', up to a blank, and its text runs to the next
        // ';': "&lt more;" becomes "<".
        QTest::newRow("entity word before a blank") << "a&lt more;b" << true << "a<b" << QList<CharStyle>{plain(1)};
        QTest::newRow("entity keeps its style") << "<b>&gt;</b>x&LT;" << true << ">x<"
                                                << QList<CharStyle>{bold(0), plain(1), plain(2)};
        // An unknown entity is left as it stands, and the pass still replaces the known ones after
        // it.
        QTest::newRow("unknown entity, the pass goes on") << "&amp; &lt;&nbsp;&gt;" << true << "&amp; <&nbsp;>"
                                                          << QList<CharStyle>{};
        QTest::newRow("& with no ; after it") << "a &lt b" << true << "a &lt b" << QList<CharStyle>{};
    }
    // After either pass the cursor must sit at 0 with nothing selected.
    void render()
    {
        QFETCH(QString, markup);
        QFETCH(bool, entities);
        QFETCH(QString, shown);
        QFETCH(QList<CharStyle>, styles);

        QTextEdit edit;
        prepare(edit, markup);
        ApplyTagMarkup(&edit);
        if (entities)
            ApplyMarkupEntities(&edit);

        QCOMPARE(edit.toPlainText(), shown);
        for (const CharStyle &expected : styles)
            QCOMPARE(styleAt(edit, expected.at), expected);
        QVERIFY(!edit.textCursor().hasSelection());
        QCOMPARE(edit.textCursor().position(), 0);
    }

    // A text longer than the area ends at its first line after each pass, although every
    // tag selects to the end of the text.
    void endsAtTheTop()
    {
        QStringList many;
        for (int i = 0; i < 40; ++i)
            many << QStringLiteral("line %1 &lt;").arg(i);
        many << QStringLiteral("<b>last</b>");
        QTextEdit edit;
        prepare(edit, lines(many));
        // The area is shown and exposed so that its scroll bar has a real range.
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));

        ApplyTagMarkup(&edit);
        QVERIFY(edit.verticalScrollBar()->maximum() > 0);
        QCOMPARE(edit.verticalScrollBar()->value(), 0);
        QVERIFY(!edit.textCursor().hasSelection());

        // Scrolling to the bottom first shows that the entity pass itself brings the view back to
        // the top.
        edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
        ApplyMarkupEntities(&edit);
        QVERIFY(edit.toPlainText().startsWith(QStringLiteral("line 0 <\n")));
        QCOMPARE(edit.verticalScrollBar()->value(), 0);
        QVERIFY(!edit.textCursor().hasSelection());
    }

    // Text put into the area anew is plain, whatever the earlier text's styles were.
    void newTextIsPlain()
    {
        QTextEdit edit;
        // The mark-up leaves bold, italic and size 20 in force at the end of the text, where new
        // text would pick them up unless SetText resets them.
        prepare(edit, QStringLiteral("<b><i><font size=\"20\">xy"));
        ApplyTagMarkup(&edit);
        StyledTextArea(&edit).SetText(QStringLiteral("ab"));
        QCOMPARE(styleAt(edit, 0), plain(0));
        QCOMPARE(styleAt(edit, 1), plain(1));
    }
};

// QTEST_MAIN creates the application object the text areas need and runs every private slot.
QTEST_MAIN(TestMarkup)
#include "tst_markup.moc"
