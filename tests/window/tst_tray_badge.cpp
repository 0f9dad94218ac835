/*
 * Checks the count text and the painted badge by drawing onto flat-coloured pixmaps and reading
 * pixels back. Functions ending in _data fill a table, and Qt Test runs the function of the same
 * name once per row. The pixel checks share a plain 32x32 icon, made anew for each call, and loose
 * colour thresholds that leave room for smoothed edges.
 */
#include "tray/TrayBadge.h"

#include <QtTest>

// The badge by its pixels: a red disc with white digits in the bottom-right corner of the
// icon, the rest of the icon as it was.
class TrayBadgeTest : public QObject
{
    Q_OBJECT

    static QPixmap plain()
    {
        QPixmap pixmap(32, 32);
        // This blue passes neither isRed nor isWhite (its red part is only 32), so the pixels
        // counted in the corner come from the badge.
        pixmap.fill(QColor(0x20, 0x60, 0xc0));
        return pixmap;
    }

    static bool isRed(QRgb c) { return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80; }
    static bool isWhite(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }

    // The area must lie inside the image, as pixel() is not valid outside it. QRect's bottom() and
    // right() are the last row and column inside, hence the <= in the loops.
    static int countPixels(const QImage &image, const QRect &area, bool (*match)(QRgb))
    {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += match(image.pixel(x, y)) ? 1 : 0;
        return n;
    }

private slots:
    void text_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << "";
        QTest::newRow("negative") << -4 << "";
        QTest::newRow("three") << 3 << "3";
        QTest::newRow("99") << 99 << "99";
        QTest::newRow("100") << 100 << "99+";
        QTest::newRow("120") << 120 << "99+";
    }
    void text()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(TrayBadge::text(count), text);
    }

    void zeroLeavesTheIconAsItWas() { QCOMPARE(TrayBadge::drawn(plain(), 0).toImage(), plain().toImage()); }

    void badgeInTheCorner_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("3") << 3;
        QTest::newRow("120") << 120;
    }
    void badgeInTheCorner()
    {
        QFETCH(int, count);
        const QImage before = plain().toImage();
        const QImage image = TrayBadge::drawn(plain(), count).toImage();
        // A failed QCOMPARE leaves the function, so the fixed coordinates below are used only on a
        // 32x32 image.
        QCOMPARE(image.size(), before.size());
        const QRect corner(16, 16, 16, 16);
        // The disc covers most of the corner, with white digits on it.
        QVERIFY(countPixels(image, corner, isRed) > 256 / 3);
        QVERIFY(countPixels(image, corner, isWhite) > 4);
        // The top-left quarter keeps the icon.
        const QRect topLeft(0, 0, 12, 12);
        for (int y = topLeft.top(); y <= topLeft.bottom(); ++y)
            for (int x = topLeft.left(); x <= topLeft.right(); ++x)
                QCOMPARE(image.pixel(x, y), before.pixel(x, y));
    }

    // Above 99 every count looks the same, and unlike 99.
    void above99ReadsTheSame()
    {
        const QImage at120 = TrayBadge::drawn(plain(), 120).toImage();
        QCOMPARE(TrayBadge::drawn(plain(), 100).toImage(), at120);
        QCOMPARE(TrayBadge::drawn(plain(), 5000).toImage(), at120);
        QVERIFY(TrayBadge::drawn(plain(), 99).toImage() != at120);
        // Shows that the digits reach the pixels; equal images above would prove little if every
        // count were drawn alike.
        QVERIFY(TrayBadge::drawn(plain(), 3).toImage() != TrayBadge::drawn(plain(), 4).toImage());
    }

    void everySizeOfTheIconGetsIt()
    {
        QIcon icon;
        for (int side : {16, 32, 48}) {
            QPixmap pixmap(side, side);
            pixmap.fill(Qt::blue);
            icon.addPixmap(pixmap);
        }
        const QIcon badged = TrayBadge::icon(icon, 3);
        for (int side : {16, 32, 48}) {
            const QImage image = badged.pixmap(side, side).toImage();
            // QIcon::pixmap may return a smaller pixmap but does not enlarge one, so a lost 48
            // would show up here as a smaller width.
            QCOMPARE(image.width(), side);
            // Scales with the side: for 32 it reads (27, 22), towards the badge's right edge.
            QVERIFY(isRed(image.pixel(side * 9 / 10 - 1, side * 7 / 10)));
            QVERIFY(!isRed(image.pixel(1, 1)));
        }
    }
};

// QPixmap needs a GUI application object, which this main creates before the tests run.
QTEST_MAIN(TrayBadgeTest)
#include "tst_tray_badge.moc"
