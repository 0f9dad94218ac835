// Plays one client session for the master-key tests.
//   seal N FILE   N secrets protected at once (half from threads, half from the event
//                 loop) while the key's lookup is still under way, one per line to FILE
//   open FILE     reads them back; exit 0 when every one opens to what was sealed
#include "os/DataProtection.h"
#include "os/MasterKey.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <thread>
#include <vector>

static QByteArray secret(int i) { return "secret-" + QByteArray::number(i); }

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarvik"));
    QCoreApplication::setOrganizationName(QStringLiteral("BREVANTA"));
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("seal")) {
        const int count = args.at(2).toInt();
        std::vector<QString> sealed(size_t(qMax(count, 0)));
        MasterKey::preload();
        // The uses from the event loop come in one by one, as page saves do; the threads'
        // all at once, while the first still waits for the keyring.
        std::vector<std::thread> threads;
        for (int i = 0; i < count / 2; ++i)
            threads.emplace_back([&sealed, i] { sealed[size_t(i)] = DataProtection::protect(secret(i)); });
        int done = count / 2;
        for (int i = count / 2; i < count; ++i) {
            QTimer::singleShot(0, [&, i] {
                sealed[size_t(i)] = DataProtection::protect(secret(i));
                if (++done == count)
                    app.quit();
            });
        }
        app.exec();
        for (std::thread &thread : threads)
            thread.join();
        QFile out(args.at(3));
        if (!out.open(QIODevice::WriteOnly))
            return 2;
        const QStringList lines(sealed.begin(), sealed.end());
        out.write(lines.join(QLatin1Char('\n')).toLatin1());
        std::printf("sealed %d, key file %s\n", int(count - lines.count(QString())),
                    QFileInfo::exists(MasterKey::filePath()) ? "present" : "absent");
        return lines.contains(QString()) ? 1 : 0;
    }
    if (args.size() == 3 && args.at(1) == QLatin1String("open")) {
        QFile in(args.at(2));
        if (!in.open(QIODevice::ReadOnly))
            return 2;
        const QList<QByteArray> lines = in.readAll().split('\n');
        int opened = 0;
        for (int i = 0; i < lines.size(); ++i) {
            QByteArray clear;
            if (DataProtection::unprotect(QString::fromLatin1(lines.at(i)), &clear) && clear == secret(i))
                ++opened;
        }
        std::printf("opened %d of %d\n", opened, int(lines.size()));
        return opened == lines.size() ? 0 : 1;
    }
    return 64;
}
