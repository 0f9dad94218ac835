// Saved logins through the login page: the lists the client answers with, when it offers
// them, the "allowSavePassword" switch, and what is left on disk, in the log and after a restart.
#include "ClientUnderTest.h"
#include "TarvikConfig.h"
#include "Tools.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include <memory>
#include <utility>

namespace {

using Login = std::pair<QString, QString>; // telephone, password

// With saving switched on, a login page gets the version, the notice switch and the saving switch
// in this order, before any list. With saving off, only the third is absent.
const QString kLogin = QStringLiteral("/login");
const QString kVersion = QStringLiteral("setClientVersionInHtml(\"" TARVIK_VERSION "\")");
const QString kNotices = QStringLiteral("enableWebNotice(true)");
const QString kSaving = QStringLiteral("enableSaveLoginInfoInHtml(true)");

QJsonObject onPageOf(const PageEvent &page, QJsonObject command)
{
    command.insert(QStringLiteral("clientId"), page.clientId);
    return command;
}

// Sends one step to the page and tells whether it ran, so that steps can be chained with && and
// stop at the first failure.
bool act(ClientUnderTest &client, const PageEvent &page, const QJsonObject &command)
{
    return client.service.runCommand(onPageOf(page, command));
}

QJsonObject fill(const QString &selector, const QString &value)
{
    return {{QStringLiteral("action"), QStringLiteral("fill")},
            {QStringLiteral("selector"), selector},
            {QStringLiteral("value"), value}};
}

QJsonObject click(const QString &selector)
{
    return {{QStringLiteral("action"), QStringLiteral("click")}, {QStringLiteral("selector"), selector}};
}

// Asks for a ticked box whatever its state, unlike a click. The tests save several times on one
// page, where a second click would untick the box again.
QJsonObject check(const QString &selector)
{
    return {{QStringLiteral("action"), QStringLiteral("check")}, {QStringLiteral("selector"), selector}};
}

// Whether the page shows "记住密码" (the client's saving switch); nothing when it did not answer.
std::optional<bool> rememberBoxShown(ClientUnderTest &client, const PageEvent &page)
{
    const auto shown = client.service.commandResult(
            onPageOf(page, {{QStringLiteral("action"), QStringLiteral("visible")},
                            {QStringLiteral("selector"), QStringLiteral("#remember-row")}}));
    // No answer is kept apart from "hidden": an empty optional does not equal
    // std::optional<bool>(false), so a page that stays silent fails the comparison instead of
    // passing as one without the box.
    if (!shown)
        return {};
    return shown->toBool();
}

// Logs in on the login page with "记住密码" ticked, as a person would.
bool saveThroughForm(ClientUnderTest &client, const PageEvent &page, const Login &login)
{
    // The && chain keeps the order and ends at the first failing step, so the form is not
    // submitted with a field missing. True says that the steps ran; whether the login was stored
    // shows in the list that follows.
    return act(client, page, fill(QStringLiteral("#telephone"), login.first))
           && act(client, page, fill(QStringLiteral("#password"), login.second))
           && act(client, page, check(QStringLiteral("#remember")))
           && act(client, page, click(QStringLiteral("#login")));
}

// recvLoginInfoInHtml as the page reports it, for these logins in this order.
QString listSignal(const QList<Login> &logins)
{
    // The list is turned into compact JSON, passed as the single string argument of an event and
    // formatted by describe(), so no escaping is done by hand here. QJsonObject sorts its keys, so
    // password comes before telephone in the text although telephone is inserted first. The order
    // of the logins is kept and is part of what the tests compare.
    QJsonArray array;
    for (const Login &login : logins)
        array.append(
                QJsonObject {{QStringLiteral("telephone"), login.first}, {QStringLiteral("password"), login.second}});
    PageEvent event;
    event.name = QStringLiteral("recvLoginInfoInHtml");
    event.args = QJsonArray {QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact))};
    return describe(event);
}

// Zero stands for "no events yet". Callers take this value before they cause something and then
// accept only events with a greater id.
int lastEventId(DemoService &service)
{
    const QList<PageEvent> events = service.events();
    return events.isEmpty() ? 0 : events.last().id;
}

// Navigates the page to address (path with query or fragment) and returns the new page's
// "bridge:connected"; pathname is what the new page reports as its path.
std::optional<PageEvent> navigate(ClientUnderTest &client, const PageEvent &from, const QString &address,
                                  const QString &pathname)
{
    // Read before the command is posted, because the new page might connect before a later read,
    // and its event would then count as old. All three conditions below matter: going from /login
    // to /login, the path alone would also match the page being left.
    const int since = lastEventId(client.service);
    // The command is only posted, not run to a result, as navigating ends the page that would
    // report one. Zero means that it was not posted; success is proved by the new page's
    // connection.
    if (client.service.postCommand(onPageOf(from, {{QStringLiteral("action"), QStringLiteral("navigate")},
                                                   {QStringLiteral("url"), client.service.url(address).toString()}}))
        == 0)
        return {};
    return client.service.waitForEvent(QStringLiteral("bridge:connected"), 60000, [&](const PageEvent &event) {
        return event.page == pathname && event.id > since && event.clientId != from.clientId;
    });
}

std::optional<PageEvent> openLoginPage(ClientUnderTest &client, const PageEvent &from)
{
    return navigate(client, from, kLogin, kLogin);
}

// Stops the client and starts it again on the same HOME; returns the new main page's connection.
std::optional<PageEvent> restart(ClientUnderTest &client, std::unique_ptr<TarvikProcess> &again)
{
    // The first run is stopped before the last id is read, so its own connection on "/" cannot be
    // taken for that of the second run. The new process is handed out through again, so that it
    // outlives this function, while client.tarvik still holds the output of the first run.
    client.tarvik.stop();
    const int since = lastEventId(client.service);
    again = std::make_unique<TarvikProcess>(client.home);
    if (!again->start(client.service.baseUrl()) || again->waitForWindow(QStringLiteral("塔维克")) == 0)
        return {};
    return client.service.waitForEvent(QStringLiteral("bridge:connected"), 60000, [&](const PageEvent &event) {
        return event.page == QLatin1String("/") && event.id > since;
    });
}

// Every file of the saved-login store's folder, concatenated.
QByteArray storeFiles(const TarvikHome &home)
{
    // Looks at the folder itself, not at subfolders, and so also takes in files that SQLite may
    // keep next to the database. The order of the files is not fixed, which is fine for callers
    // that only search the bytes. A file that cannot be opened adds nothing.
    QByteArray bytes;
    QDirIterator files(home.path(QStringLiteral(".local/share/BREVANTA/Tarvik/databases")), QDir::Files | QDir::Hidden);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

} // namespace

class E2eLoginPage : public QObject
{
    Q_OBJECT
private slots:
    void saveAnswersWithTheCompleteList();
    void offerOnLoad_data();
    void offerOnLoad();
    void clearAllForgetsEveryLogin();
    void savingSwitchedOffStillCarriesOutThePageRequests();
    void loginsSurviveARestartWithoutClearPasswords();
};

void E2eLoginPage::saveAnswersWithTheCompleteList()
{
    // The Chinese characters and the space take text beyond ASCII through the form, the store and
    // the list.
    const Login first {QStringLiteral("13800138000"), QStringLiteral("口令 pass-1")};
    const Login second {QStringLiteral("13900139000"), QStringLiteral("pass-2")};
    const Login firstAgain {first.first, QStringLiteral("新口令-3")};
    // Names compare exactly: only the letter case differs from a third login.
    const Login upper {QStringLiteral("Wang.Fang"), QStringLiteral("pw-4")};
    const Login lower {QStringLiteral("wang.fang"), QStringLiteral("pw-5")};

    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    const auto page = openLoginPage(client, client.mainPage);
    QVERIFY(page);

    QVERIFY(saveThroughForm(client, *page, first));
    QVERIFY(saveThroughForm(client, *page, second));
    // Each save is answered with the whole list, not just the new login: three signals from
    // loading plus two answers make five.
    QCOMPARE(client.signalsUntilRoundTrip(*page),
             (QStringList {kVersion, kNotices, kSaving, listSignal({first}), listSignal({first, second})}));

    // Saving a name again keeps its place.
    QVERIFY(saveThroughForm(client, *page, firstAgain));
    QVERIFY(saveThroughForm(client, *page, upper));
    QVERIFY(saveThroughForm(client, *page, lower));
    // Skips the five signals compared above. The three saves since then bring the total to eight.
    // The changed password shows up in first place, and the two names that differ in case become
    // two entries.
    QCOMPARE(client.signalsUntilRoundTrip(*page).mid(5),
             (QStringList {listSignal({firstAgain, second}), listSignal({firstAgain, second, upper}),
                           listSignal({firstAgain, second, upper, lower})}));

    // An empty password saves nothing and is not answered (the form itself would not send it).
    QVERIFY(act(client, *page,
                {{QStringLiteral("method"), QStringLiteral("saveLoginInfoFromHtml")},
                 {QStringLiteral("args"), QJsonArray {QStringLiteral("13700137000"), QString()}}}));
    // Eight signals have been compared so far, so an answer to the empty password would be the
    // ninth and would show up here.
    QCOMPARE(client.signalsUntilRoundTrip(*page).mid(8), QStringList());
}

// Only the exact address gets the list. The path a page reports leaves out query and fragment, so
// navigate() has to wait for "/login" in the first three rows, while "/login/" is a path of its
// own.
void E2eLoginPage::offerOnLoad_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("pathname");
    QTest::addColumn<bool>("offered");

    QTest::newRow("/login") << kLogin << kLogin << true;
    QTest::newRow("/login?x=1") << QStringLiteral("/login?x=1") << kLogin << false;
    QTest::newRow("/login#a") << QStringLiteral("/login#a") << kLogin << false;
    QTest::newRow("/login/") << QStringLiteral("/login/") << QStringLiteral("/login/") << false;
}

void E2eLoginPage::offerOnLoad()
{
    QFETCH(QString, address);
    QFETCH(QString, pathname);
    QFETCH(bool, offered);
    const Login saved {QStringLiteral("13800138000"), QStringLiteral("pass-1")};

    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    auto page = openLoginPage(client, client.mainPage);
    QVERIFY(page);
    QVERIFY(saveThroughForm(client, *page, saved));
    // Three signals from loading and the answer to the save: the login is stored before the page
    // is left.
    QCOMPARE(client.signalsUntilRoundTrip(*page).size(), 4);

    // By way of another page, so that "/login#a" is a load of its own.
    page = navigate(client, *page, QStringLiteral("/page2"), QStringLiteral("/page2"));
    QVERIFY(page);
    page = navigate(client, *page, address, pathname);
    QVERIFY(page);
    // The first three signals are expected at each of the addresses; only the list depends on the
    // address.
    QStringList expected {kVersion, kNotices, kSaving};
    if (offered)
        expected << listSignal({saved});
    QCOMPARE(client.signalsUntilRoundTrip(*page), expected);
}

void E2eLoginPage::clearAllForgetsEveryLogin()
{
    const Login first {QStringLiteral("13800138000"), QStringLiteral("pass-1")};
    const Login second {QStringLiteral("13900139000"), QStringLiteral("pass-2")};
    const Login later {QStringLiteral("13700137000"), QStringLiteral("pass-3")};

    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    auto page = openLoginPage(client, client.mainPage);
    QVERIFY(page);
    QVERIFY(saveThroughForm(client, *page, first));
    QVERIFY(saveThroughForm(client, *page, second));
    page = openLoginPage(client, *page);
    QVERIFY(page);
    // On load both logins come in one list, whereas the page that saved them got one list after
    // each save.
    QCOMPARE(client.signalsUntilRoundTrip(*page),
             (QStringList {kVersion, kNotices, kSaving, listSignal({first, second})}));

    QVERIFY(act(client, *page, click(QStringLiteral("#clear-all"))));
    // The clear went out before this round trip; nothing answers it.
    QCOMPARE(client.signalsUntilRoundTrip(*page).size(), 4);
    page = openLoginPage(client, *page);
    QVERIFY(page);
    // Three signals, not four: with nothing stored, no list is sent on load, not even an empty
    // one. This load is what proves the clearing, as the clear itself has no answer.
    QCOMPARE(client.signalsUntilRoundTrip(*page), (QStringList {kVersion, kNotices, kSaving}));

    // The store still takes logins after a clear, and the list holds the new one alone, so neither
    // of the old ones comes back with it.
    QVERIFY(saveThroughForm(client, *page, later));
    QCOMPARE(client.signalsUntilRoundTrip(*page), (QStringList {kVersion, kNotices, kSaving, listSignal({later})}));
}

void E2eLoginPage::savingSwitchedOffStillCarriesOutThePageRequests()
{
    const Login cleared {QStringLiteral("13800138000"), QStringLiteral("pass-1")};
    const Login deleted {QStringLiteral("13900139000"), QStringLiteral("pass-2")};
    const Login kept {QStringLiteral("13700137000"), QStringLiteral("pass-3")};

    ClientUnderTest client;
    QVERIFY(client.startService());
    // Written before the client starts, so that its first login page already meets the
    // switched-off setting.
    client.home.writeSettings(QStringLiteral("OtherSettings"), QStringLiteral("allowSavePassword"), false);
    QVERIFY(client.startClient());
    auto page = openLoginPage(client, client.mainPage);
    QVERIFY(page);
    QCOMPARE(client.signalsUntilRoundTrip(*page), (QStringList {kVersion, kNotices}));
    // The expected value is an optional holding false, so the page must have answered that the row
    // is hidden.
    QCOMPARE(rememberBoxShown(client, *page), std::optional<bool>(false));

    // The page asks anyway (the check box is only hidden); a save is answered with the list.
    QVERIFY(saveThroughForm(client, *page, cleared));
    QVERIFY(act(client, *page, click(QStringLiteral("#clear-all"))));
    QVERIFY(saveThroughForm(client, *page, deleted));
    QVERIFY(saveThroughForm(client, *page, kept));
    // Two logins are listed by now, so the button is picked by its telephone number.
    QVERIFY(act(client, *page, click(QStringLiteral("button.delete[data-telephone=\"13900139000\"]"))));
    // Five requests, three answers. The list goes from [cleared] to empty, then to [deleted] and
    // [deleted, kept], and the last click leaves [kept]. The clear and the delete are not
    // answered, so their effect shows in the list after the next save or after a restart.
    QCOMPARE(client.signalsUntilRoundTrip(*page), (QStringList {kVersion, kNotices, listSignal({cleared}),
                                                                listSignal({deleted}), listSignal({deleted, kept})}));

    page = openLoginPage(client, *page);
    QVERIFY(page);
    // One login is still stored at this point, yet it is not offered while saving is off.
    QCOMPARE(client.signalsUntilRoundTrip(*page), (QStringList {kVersion, kNotices}));

    client.home.writeSettings(QStringLiteral("OtherSettings"), QStringLiteral("allowSavePassword"), true);
    std::unique_ptr<TarvikProcess> again;
    const auto mainPage = restart(client, again);
    QVERIFY(mainPage);
    page = openLoginPage(client, *mainPage);
    QVERIFY(page);
    // With saving on again the stored list appears. It holds kept alone, which shows that the
    // save, the clear and the delete were all carried out while the switch was off.
    QCOMPARE(client.signalsUntilRoundTrip(*page), (QStringList {kVersion, kNotices, kSaving, listSignal({kept})}));
    QCOMPARE(rememberBoxShown(client, *page), std::optional<bool>(true));
}

void E2eLoginPage::loginsSurviveARestartWithoutClearPasswords()
{
    // Each password is distinctive, so that finding one in the log or on disk cannot be chance.
    // The replaced and the deleted password are searched for as well as the two in use.
    const Login first {QStringLiteral("13800138000"), QStringLiteral("口令-Zebra-41")};
    const Login firstAgain {first.first, QStringLiteral("Quokka-Passwort-42")};
    const Login second {QStringLiteral("13900139000"), QStringLiteral("Narwhal-Kennwort-43")};
    const Login deleted {QStringLiteral("13700137000"), QStringLiteral("Axolotl-Secret-44")};

    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    auto page = openLoginPage(client, client.mainPage);
    QVERIFY(page);
    // firstAgain comes last and replaces the password of first in its place, so the list is then
    // firstAgain, second, deleted. Removing the third leaves the two expected after the restart.
    for (const Login &login : {first, second, deleted, firstAgain})
        QVERIFY(saveThroughForm(client, *page, login));
    page = openLoginPage(client, *page);
    QVERIFY(page);
    QVERIFY(act(client, *page, click(QStringLiteral("button.delete[data-telephone=\"13700137000\"]"))));
    // The count starts anew on this page: three signals and the list sent on load. The round trip
    // also makes sure that the delete has left the page before the client is stopped.
    QCOMPARE(client.signalsUntilRoundTrip(*page).size(), 4);

    std::unique_ptr<TarvikProcess> again;
    const auto mainPage = restart(client, again);
    QVERIFY(mainPage);
    page = openLoginPage(client, *mainPage);
    QVERIFY(page);
    QCOMPARE(client.signalsUntilRoundTrip(*page),
             (QStringList {kVersion, kNotices, kSaving, listSignal({firstAgain, second})}));
    // Stopped before its files are read, so that the client no longer writes to them and its log
    // is complete.
    again->stop();

    QFile database(client.home.path(QStringLiteral(".local/share/BREVANTA/Tarvik/databases/Databases.db")));
    QVERIFY(database.open(QIODevice::ReadOnly));
    QVERIFY2(database.read(16).startsWith("SQLite format 3"), "no saved-login database where it belongs");
    const QByteArray disk = storeFiles(client.home);
    // The telephone numbers are stored readable, so finding them proves that the search looks at
    // the right files. Without this, the checks for absent passwords would also pass on an empty
    // folder.
    QVERIFY(disk.contains(first.first.toUtf8()));
    QVERIFY(disk.contains(second.first.toUtf8()));
    // Joins the output of both runs, as the passwords were typed in the first and sent to the page
    // again in the second.
    const QByteArray logged = client.tarvik.output() + again->output();
    for (const Login &login : {first, firstAgain, second, deleted}) {
        const QByteArray password = login.second.toUtf8();
        QVERIFY2(!logged.contains(password), password.constData());
        QVERIFY2(!disk.contains(password), password.constData());
        // Base64 is searched for without its padding, which finds the padded form too. The 17
        // bytes of "Axolotl-Secret-44" give 24 characters ending in one "=", of which the first 23
        // are looked for.
        QVERIFY2(!disk.contains(password.toBase64(QByteArray::OmitTrailingEquals)), password.constData());
    }
}

QTEST_GUILESS_MAIN(E2eLoginPage)
#include "tst_e2e_login_page.moc"
