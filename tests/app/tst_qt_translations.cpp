// Qt's own texts in the client's language: the toolkit's, the engine's context menu and its
// error pages, and the languages pages are asked in, with the real engine. Built twice: in
// Chinese, and with TARVIK_TEST_ENGLISH in English.
#include "TestSupport.h"
#include "app/QtTranslations.h"
#include "qcefview/QCefContext.h"
#include "qcefview/QCefView.h"

#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

struct Expected
{
    QtTranslations::Language language;
    QStringList catalogues;
    QString cancel, close;
    QStringList menu, otherMenu; // the context menu's back, forward, reload; and not these
    QString errorPage;
    QByteArray acceptHeader;
    QString navigatorLanguage;
};

#ifdef TARVIK_TEST_ENGLISH
const Expected kExpected {QtTranslations::Language::English,
                          {"tarvik_en"},
                          "Cancel",
                          "Close",
                          {"Back", "Forward", "Reload"},
                          {"后退", "前进", "重新加载"},
                          QString::fromUtf8("This site can\xe2\x80\x99t be reached"),
                          "en-US,en",
                          "en-US"};
#else
const Expected kExpected {QtTranslations::Language::Chinese,
                          {"qtbase_zh_CN", "qtwebengine_zh_CN", "zh_CN"},
                          "取消",
                          "关闭",
                          {"后退", "前进", "重新加载"},
                          {"Back", "Forward", "Reload"},
                          "无法访问此网站",
                          "zh-CN",
                          "zh-CN"};
#endif

} // namespace

class QtTranslationsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void bothCataloguesLoad();
    void toolkitButtons();
    void contextMenu();
    void errorPage();
    void pageLanguage();

private:
    std::unique_ptr<QtTranslations> m_translations;
    // Declared before the context, so on destruction the folder is removed only after the context
    // is gone.
    QTemporaryDir m_cache;
    std::unique_ptr<QCefContext> m_context;
    LoopbackServer m_server;
};

void QtTranslationsTest::initTestCase()
{
    // As at start-up: before the engine, which takes its page language then.
    m_translations = std::make_unique<QtTranslations>(qApp, kExpected.language);
    QCefConfig config;
    config.setCachePath(m_cache.path());
    config.setAcceptLanguageList(m_translations->acceptLanguage());
    m_context = std::make_unique<QCefContext>(qApp, 0, nullptr, &config);
    m_server.addPage("/", "<html><body style=\"margin:0;height:100vh\">页面</body></html>");
}

void QtTranslationsTest::cleanupTestCase()
{
    // The tests do not delete the views they create, so they go here, before the context they run
    // on is reset.
    for (QWidget *widget : QApplication::topLevelWidgets())
        delete widget;
    m_context.reset();
    m_translations.reset();
}

void QtTranslationsTest::bothCataloguesLoad() { QCOMPARE(m_translations->loaded(), kExpected.catalogues); }

void QtTranslationsTest::toolkitButtons()
{
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Close);
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), kExpected.cancel);
    QCOMPARE(box.button(QDialogButtonBox::Close)->text(), kExpected.close);
}

void QtTranslationsTest::contextMenu()
{
    auto *view = new QCefView(QString(), nullptr);
    showInWindow(view);
    QCOMPARE(waitForLoad(view, m_server.url("/")), 200);

    // A right click on the page, as the mouse gives it: the engine builds its menu.
    QWidget *target = view->enginePage()->view()->focusProxy();
    QVERIFY(target);
    const QPoint point(200, 200);
    QTest::mouseMove(target, point);
    QTest::mousePress(target, Qt::RightButton, {}, point);
    QTest::mouseRelease(target, Qt::RightButton, {}, point);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu *>(QApplication::activePopupWidget()), 10000);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QStringList texts;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    menu->close();
    for (const QString &entry : kExpected.menu)
        QVERIFY2(texts.contains(entry), qPrintable(texts.join(QLatin1String(", "))));
    for (const QString &other : kExpected.otherMenu)
        QVERIFY2(!texts.contains(other), qPrintable(texts.join(QLatin1String(", "))));
}

void QtTranslationsTest::errorPage()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();

    auto *view = new QCefView(QString(), nullptr);
    showInWindow(view);
    QCOMPARE(waitForLoad(view, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))), 0);
    QString text;
    QTRY_VERIFY_WITH_TIMEOUT(
            !(text = evaluate(view, QStringLiteral("document.body ? document.body.innerText : ''")).toString())
                     .isEmpty(),
            10000);
    QVERIFY2(text.contains(kExpected.errorPage), qPrintable(text));
}

void QtTranslationsTest::pageLanguage()
{
    auto *view = new QCefView(QString(), nullptr);
    showInWindow(view);
    QCOMPARE(waitForLoad(view, m_server.url("/?language")), 200);
    QByteArray asked;
    for (const LoopbackServer::Request &request : m_server.requests())
        if (request.path == "/?language")
            asked = request.headers.value("accept-language");
    QCOMPARE(asked, kExpected.acceptHeader);
    QCOMPARE(evaluate(view, QStringLiteral("navigator.language")).toString(), kExpected.navigatorLanguage);
}

QCEFVIEW_TEST_MAIN(QtTranslationsTest)
#include "tst_qt_translations.moc"
