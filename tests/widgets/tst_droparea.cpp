/*
 * Tests a file drop target: which drags it accepts, how a dropped or dialog-chosen file is shown
 * and stored under the "UI/DropArea_File" setting, where its picture is drawn and how its colours
 * and translated texts look. The tests work through real widget events, an injected file-dialog
 * function and off-screen rendering. Each test starts from empty settings, because the remembered
 * file would otherwise pass from one test to the next. Each test ends with the default dialog and
 * the light theme restored.
 */
#include "droparea.h"
#include "theme.h"

#include <QApplication>
#include <QMimeData>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

// The picture resource of this test is a plain blue square.
static bool isPicture(QRgb pixel)
{
    // The thresholds keep out both the magenta fill from render and the grey theme fills, since
    // those have high red or green.
    return qBlue(pixel) > 200 && qRed(pixel) < 60 && qGreen(pixel) < 60;
}

static QImage render(DropArea &area)
{
    // Magenta never passes isPicture, so any pixel the area leaves unpainted cannot be taken for
    // the picture.
    QImage image(area.size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    area.render(&image);
    return image;
}

// What a translucent brush over an opaque background gives.
static QColor over(const QColor &top, const QColor &bottom)
{
    // Plain alpha blending per channel, e.g. red 1.0 at alpha 0.5 over red 0.0 gives 0.5; the
    // result is opaque.
    const qreal a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
                            top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

// Records the arguments of the last dialog call and how many calls were made, so tests can check
// the caption, start directory and filter.
struct DialogCall {
    QWidget *parent = nullptr;
    QString caption, dir, filter;
    int count = 0;
};

class TestDropArea : public QObject {
    Q_OBJECT

private:
    // Sends a drag entering the area with the given data; true when the area takes it.
    static bool dragEnter(DropArea &area, QMimeData &data)
    {
        // The event is sent directly, with no drag manager, so its accepted flag is exactly what
        // the area's handler decided.
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&area, &event);
        return event.isAccepted();
    }
    // A drop as the drag manager delivers it: after the drag entered the area.
    static bool drop(DropArea &area, QMimeData &data)
    {
        // Entry is sent first because the area decides about the data on entry; its return value
        // is ignored, since the drop's own accepted flag is what counts.
        dragEnter(area, data);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&area, &event);
        return event.isAccepted();
    }
    // Answers the area's file dialog with `answer`, recording how it was asked.
    static void answerDialog(DialogCall &call, const QString &answer)
    {
        // The lambda captures the record by reference, so the DialogCall must stay alive while the
        // area can still open its dialog; cleanup clears the function again.
        DropArea::setFileDialog([&call, answer](QWidget *parent, const QString &caption, const QString &dir,
                                                const QString &filter) {
            call.parent = parent;
            call.caption = caption;
            call.dir = dir;
            call.filter = filter;
            ++call.count;
            return answer;
        });
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void dragData_data();
    void dragData();
    void dropShowsNameAndRemembers_data();
    void dropShowsNameAndRemembers();
    void dialogChoiceRefusesDropsUntilClear();
    void dialogCancelled();
    void dialogStartsAtLastFileAcrossAreas();
    void picture_data();
    void picture();
    void themeColours_data();
    void themeColours();
    void russianTexts();
};

void TestDropArea::initTestCase()
{
    // Gives the default-constructed QSettings a fixed place to read and write, separate from the
    // real application's settings.
    QCoreApplication::setOrganizationName("KxTest");
    QCoreApplication::setApplicationName("tst_droparea");
}

void TestDropArea::init()
{
    // Starts every test with no remembered file, so a start directory or a stored path comes only
    // from that test.
    QSettings().clear();
}

void TestDropArea::cleanup()
{
    // An empty function is passed so later tests and areas go back to the area's own dialog.
    DropArea::setFileDialog({});
    setDarkThemePreference(false);
}

void TestDropArea::dragData_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    const QUrl local = QUrl::fromLocalFile("/data/firmware/board.dfu");
    QTest::newRow("one local file") << QList<QUrl>{local} << QString() << true;
    QTest::newRow("any extension") << QList<QUrl>{QUrl::fromLocalFile("/data/readme.txt")} << QString()
                                   << true;
    // Only a single URL is accepted, even when all of the URLs are local files.
    QTest::newRow("two files") << QList<QUrl>{local, QUrl::fromLocalFile("/data/b.dfu")} << QString()
                               << false;
    QTest::newRow("web url") << QList<QUrl>{QUrl("https://example.com/board.dfu")} << QString() << false;
    // A path given as text, not as a URL, is refused.
    QTest::newRow("plain text") << QList<QUrl>{} << QString("/data/firmware/board.dfu") << false;
    QTest::newRow("empty url list") << QList<QUrl>{} << QString() << false;
}

// The drag is judged on entry, and a drop of the same data does (or does not) choose the file.
void TestDropArea::dragData()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(bool, accepted);

    QMimeData data;
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.isEmpty())
        data.setText(text);
    DropArea area;
    const QString prompt = area.text();
    QSignalSpy changed(&area, &DropArea::changed);

    QCOMPARE(dragEnter(area, data), accepted);
    // A move must get the same verdict as the entry, or the cursor would change while dragging
    // inside the area.
    QDragMoveEvent move(QPoint(12, 12), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&area, &move);
    QCOMPARE(move.isAccepted(), accepted);
    QCOMPARE(drop(area, data), accepted);
    // A refused drop must leave no trace: no signal, no chosen file, no stored setting and the
    // prompt unchanged.
    QCOMPARE(changed.count(), accepted ? 1 : 0);
    QCOMPARE(area.isFileChosen(), accepted);
    QCOMPARE(QSettings().contains("UI/DropArea_File"), accepted);
    if (!accepted)
        QCOMPARE(area.text(), prompt);
}

void TestDropArea::dropShowsNameAndRemembers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    QTest::newRow("package") << "/data/firmware/board-1.2.dfu"
                             << "board-1.2.dfu";
    QTest::newRow("no extension") << "/data/firmware/image"
                                  << "image";
    // The name is shown as plain text, so angle brackets and ampersands appear literally and are
    // not read as markup.
    QTest::newRow("markup in the name") << "/data/<i>board & co.dfu"
                                        << "<i>board & co.dfu";
}

void TestDropArea::dropShowsNameAndRemembers()
{
    QFETCH(QString, path);
    QFETCH(QString, shown);

    DropArea area;
    QSignalSpy changed(&area, &DropArea::changed);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QVERIFY(drop(area, data));

    QCOMPARE(changed.count(), 1);
    // The signal and the setting carry the full local path, while the label shows only the file
    // name.
    QCOMPARE(changed.first().first().toString(), path);
    QCOMPARE(QSettings().value("UI/DropArea_File").toString(), path);
    QCOMPARE(area.text(), shown);
    QCOMPARE(area.textFormat(), Qt::PlainText);
    // Still a target: another file can be dropped over the first.
    QVERIFY(area.acceptDrops());
    QVERIFY(area.isFileChosen());

    area.clear();
    QVERIFY(!area.isFileChosen());
    // Clearing brings back the prompt, whose line break needs rich text.
    QCOMPARE(area.text(), DropArea::tr("Drop firmware file<br>here"));
    QCOMPARE(area.textFormat(), Qt::RichText);
}

void TestDropArea::dialogChoiceRefusesDropsUntilClear()
{
    DialogCall call;
    answerDialog(call, "/data/firmware/chosen.dfu");
    DropArea area;
    area.resize(200, 150);
    area.show();
    const QString prompt = area.text();
    QSignalSpy changed(&area, &DropArea::changed);

    // A double click opens the file dialog through the injected function instead of a real modal
    // window.
    QTest::mouseDClick(&area, Qt::LeftButton);
    QCOMPARE(call.count, 1);
    QCOMPARE(call.parent, &area);
    QCOMPARE(call.caption, QString("Select DFU File"));
    QCOMPARE(call.filter, QString("DFU Files (*.dfu)"));
    // With empty settings, the dialog is given no start directory.
    QCOMPARE(call.dir, QString());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toString(), QString("/data/firmware/chosen.dfu"));
    QCOMPARE(QSettings().value("UI/DropArea_File").toString(), QString("/data/firmware/chosen.dfu"));
    // A choice made in the dialog does not change the label, unlike a drop, and it turns off
    // further drops until clear is called.
    QCOMPARE(area.text(), prompt);
    QVERIFY(area.isFileChosen());
    QVERIFY(!area.acceptDrops());

    area.clear();
    QVERIFY(area.acceptDrops());
    QVERIFY(!area.isFileChosen());
}

void TestDropArea::dialogCancelled()
{
    QSettings().setValue("UI/DropArea_File", "/data/old.dfu");
    DialogCall call;
    // An empty answer acts as a cancelled dialog: nothing is emitted, the old setting stays and
    // the area still takes drops.
    answerDialog(call, QString());
    DropArea area;
    area.show();
    QSignalSpy changed(&area, &DropArea::changed);

    QTest::mouseDClick(&area, Qt::LeftButton);
    QCOMPARE(call.count, 1);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(QSettings().value("UI/DropArea_File").toString(), QString("/data/old.dfu"));
    QVERIFY(area.acceptDrops());
    QVERIFY(!area.isFileChosen());
}

// The setting outlives the area: a later one (as in a later run) opens its dialog at the last file.
void TestDropArea::dialogStartsAtLastFileAcrossAreas()
{
    {
        DropArea first;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/data/firmware/dropped.dfu")});
        QVERIFY(drop(first, data));
    }
    // Writes the setting to storage before the second area reads it, as a fresh process would.
    QSettings().sync();
    DialogCall call;
    answerDialog(call, QString());
    DropArea second;
    second.show();
    QTest::mouseDClick(&second, Qt::LeftButton);
    // The start directory is the full path of the last file, not only its folder.
    QCOMPARE(call.dir, QString("/data/firmware/dropped.dfu"));
}

void TestDropArea::picture_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("expected");
    // Each row places the square 8 pixels from the left, with y = height - 9 - side; for 60x40
    // that is 40 - 9 - 20 = 11.
    QTest::newRow("60x40") << QSize(60, 40) << QRect(8, 11, 20, 20);
    QTest::newRow("wide and low") << QSize(300, 100) << QRect(8, 41, 50, 50);
    QTest::newRow("narrow and tall") << QSize(90, 400) << QRect(8, 400 - 9 - 30, 30, 30);
    QTest::newRow("large, capped at 128") << QSize(900, 600) << QRect(8, 600 - 9 - 128, 128, 128);
}

void TestDropArea::picture()
{
    QFETCH(QSize, size);
    QFETCH(QRect, expected);

    // The static geometry is checked first, then the rendered pixels are checked against the same
    // rectangle.
    QCOMPARE(DropArea::pictureRect(size), expected);
    DropArea area;
    area.setText(QString()); // the prompt would cover the picture in the small areas
    area.resize(size);
    const QImage image = render(area);

    // Corners just inside are the picture; just outside on every side they are not.
    QVERIFY(isPicture(image.pixel(expected.topLeft())));
    // QRect's bottomRight is the last pixel inside, so this checks the far corner without going
    // past the edge.
    QVERIFY(isPicture(image.pixel(expected.bottomRight())));
    QVERIFY(isPicture(image.pixel(expected.center())));
    QVERIFY(!isPicture(image.pixel(expected.left() - 1, expected.center().y())));
    QVERIFY(!isPicture(image.pixel(expected.right() + 1, expected.center().y())));
    QVERIFY(!isPicture(image.pixel(expected.center().x(), expected.top() - 1)));
    QVERIFY(!isPicture(image.pixel(expected.center().x(), expected.bottom() + 1)));
}

void TestDropArea::themeColours_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("brush");
    QTest::newRow("light") << false << QColor(Qt::white) << QColor("#a0d6d6d6");
    QTest::newRow("dark") << true << QColor(25, 25, 25) << QColor("#a0303030");
}

// The translucent fill lies over the palette's base colour between the outer and the dashed frame.
void TestDropArea::themeColours()
{
    QFETCH(bool, dark);
    QFETCH(QColor, base);
    QFETCH(QColor, brush);

    // The preference is set before the area is built, so the area picks it up from the start.
    setDarkThemePreference(dark);
    DropArea area;
    QPalette palette = area.palette();
    palette.setColor(QPalette::Base, base);
    area.setPalette(palette);
    area.resize(240, 160);
    const QImage image = render(area);

    // The expected colour is the brush blended over the base colour, worked out the same way
    // whatever the alpha in the data row.
    const QColor fill = over(brush, base);
    for (const QPoint &at :
         {QPoint(3, 80), QPoint(120, 3), QPoint(236, 80), QPoint(120, 156), QPoint(120, 40)}) {
        const QColor seen = image.pixelColor(at);
        QVERIFY2(
            qAbs(seen.red() - fill.red()) <= 2 && qAbs(seen.green() - fill.green()) <= 2 &&
                qAbs(seen.blue() - fill.blue()) <= 2,
            qPrintable(
                QString("at %1,%2: %3, expected %4").arg(at.x()).arg(at.y()).arg(seen.name(), fill.name())));
    }
    // Outside the rounded corner the base colour shows.
    QCOMPARE(image.pixelColor(0, 0), base);
}

// The texts are translated in the drop area's own context.
void TestDropArea::russianTexts()
{
    QTranslator russian;
    QVERIFY(russian.load(":/lang/kxhiddfu_ru.qm"));
    // The translator must be installed before the area is built, so the prompt is looked up while
    // it is present.
    QCoreApplication::installTranslator(&russian);
    DialogCall call;
    answerDialog(call, QString());
    DropArea area;
    area.show();
    QTest::mouseDClick(&area, Qt::LeftButton);
    // The texts are compared after the translator is removed, so they must have been looked up
    // while it was installed: when the area was built for the prompt, and at the double click for
    // the dialog.
    QCoreApplication::removeTranslator(&russian);

    QCOMPARE(area.text(), QString::fromUtf8("Перетащите файл<br>прошивки сюда"));
    QCOMPARE(call.caption, QString::fromUtf8("Выберите файл DFU"));
    QCOMPARE(call.filter, QString::fromUtf8("Файлы DFU (*.dfu)"));
}

QTEST_MAIN(TestDropArea)
#include "tst_droparea.moc"
