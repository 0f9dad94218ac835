// Saves COUNT logins "<prefix><n>" with password "pw-<prefix><n>" into the store in FOLDER,
// one by one, and prints each name on its own line once its save has returned true.
#include "LoginsTestSupport.h"
#include "logins/DataBase.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    // The key file's place comes from the test's environment and these names.
    LoginsTest::useClientNames();
    DataBase store(args.at(1));
    const int count = args.at(3).toInt();
    for (int i = 0; i < count; ++i) {
        const QString name = args.at(2) + QString::number(i);
        if (!store.saveLoginInfo(name, QStringLiteral("pw-") + name))
            return 1;
        std::printf("%s\n", name.toUtf8().constData());
        std::fflush(stdout);
    }
    return 0;
}
