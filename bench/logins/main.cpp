// Cost of handing 10,000 saved logins to the login page (list, unprotect, compact JSON) and
// of one save, beside a bare select of the same rows. Prints medians; asserts nothing.
#include "logins/DataBase.h"
#include "logins/LoginInfoJson.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const int Logins = 10000;
const int Runs = 15;

// Passes the run's index to the work, so a run can write a value no other run has written. With 15
// runs the sorted times are indexed at 7, the middle one, so a slow first run or a stray pause
// does not set the figure.
double medianMs(const std::function<void(int)> &work)
{
    std::vector<double> ms;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        work(run);
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // A throw-away master key, never the user's keyring.
    qputenv("TARVIK_KEYRING", "off");
    // Set before the store is built, so that code looking up the data directory from here on finds
    // the temporary one.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));

    DataBase store(dir.path() + QStringLiteral("/databases/"));
    // The bare select reads through this default connection, so it has to be the one the store
    // writes to.
    QSqlDatabase db = QSqlDatabase::database();
    // One transaction spans the whole fill; the timed saves further down run after its commit.
    db.transaction();
    for (int i = 0; i < Logins; ++i) {
        // The index is padded to four digits: 0 gives 13800000000 and 9999 gives 13800009999, so
        // no two names are equal and no save replaces another.
        if (!store.saveLoginInfo(QStringLiteral("1380000%1").arg(i, 4, 10, QLatin1Char('0')),
                                 QStringLiteral("password-%1").arg(i))) {
            std::fprintf(stderr, "save %d failed\n", i);
            return 1;
        }
    }
    db.commit();

    qsizetype jsonSize = 0;
    // Copies the rows into the same list type as the full path, so the ratio shows what the store
    // and the JSON add.
    const double floor = medianMs([&](int) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.exec(QStringLiteral("select name, password from user order by id asc"));
        QList<LoginInfo> rows;
        while (query.next())
            rows.append({query.value(0).toString(), query.value(1).toString()});
    });
    const double send = medianMs([&](int) {
        QList<LoginInfo> logins;
        store.getLoginInfoList(logins);
        jsonSize = LoginInfoJson::toCompactArray(logins).size();
    });
    // This name was stored for i = 5000, so the row exists, and the password differs in each run.
    // The saves come after both reading measurements, which therefore see exactly 10,000 rows.
    const double update = medianMs([&](int run) {
        store.saveLoginInfo(QStringLiteral("13800005000"), QStringLiteral("changed-%1").arg(run));
    });
    // The run index makes each name new, so the table grows by one row per run.
    const double insert = medianMs(
            [&](int run) { store.saveLoginInfo(QStringLiteral("new-%1").arg(run), QStringLiteral("password")); });

    std::printf("saved logins                      %d (median of %d runs)\n", Logins, Runs);
    std::printf("bare select of name, password     %8.2f ms\n", floor);
    std::printf("list + unprotect + compact JSON   %8.2f ms  (%.1fx the select, %lld chars)\n", send, send / floor,
                static_cast<long long>(jsonSize));
    std::printf("save of a saved name (update)     %8.2f ms\n", update);
    std::printf("save of a new name (insert)       %8.2f ms\n", insert);
    db = QSqlDatabase();
    return 0;
}
