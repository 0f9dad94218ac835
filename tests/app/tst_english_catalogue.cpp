// The English catalogue against the client's sources as they are: every text of ours that a
// fresh extraction finds has a finished English translation with the same place markers, and
// the client carries that catalogue compiled.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

struct Message
{
    QString context;
    QString source;
    QString comment; // the disambiguation, if any
    QString translation;
    QString type; // "unfinished", "vanished", "obsolete" or empty
};

QList<Message> readCatalogue(const QString &path, QString *error)
{
    QList<Message> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QStringRef name = xml.name();
        if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            message = Message {context, {}, {}, {}, {}};
        } else if (name == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (name == QLatin1String("comment")) {
            message.comment = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            message.translation = xml.readElementText();
            messages.append(message);
        }
    }
    if (xml.hasError())
        *error = xml.errorString();
    return messages;
}

// "%1", "%2", … in order of their numbers.
QStringList markers(const QString &text)
{
    QStringList found;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("%\\d+")).globalMatch(text);
    while (it.hasNext())
        found << it.next().captured();
    found.sort();
    return found;
}

bool hasChinese(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x3400 && c.unicode() <= 0x9fff)
            return true;
    return false;
}

QString describe(const Message &message) { return QStringLiteral("%1 \"%2\"").arg(message.context, message.source); }

} // namespace

class EnglishCatalogueTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QList<Message> m_fresh;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The committed catalogue, brought up to date with the sources as tarvik_lupdate does it.
        const QString copy = m_dir.filePath(QStringLiteral("tarvik_en.ts"));
        QVERIFY(QFile::copy(QStringLiteral(TARVIK_ENGLISH_TS), copy));
        QProcess lupdate;
        lupdate.setProcessChannelMode(QProcess::MergedChannels);
        lupdate.start(QStringLiteral(TARVIK_CMAKE),
                      {QStringLiteral("-DLUPDATE=" TARVIK_LUPDATE), QStringLiteral("-DSOURCES=" TARVIK_CLIENT_SOURCES),
                       QStringLiteral("-DTS_FILE=") + copy, QStringLiteral("-P"),
                       QStringLiteral(TARVIK_LUPDATE_SCRIPT)});
        QVERIFY2(lupdate.waitForFinished(120000), "lupdate did not finish");
        QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
                 lupdate.readAll().constData());
        QString error;
        m_fresh = readCatalogue(copy, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The main window's menus at least: an extraction that found nothing proves nothing.
        QVERIFY(std::any_of(m_fresh.cbegin(), m_fresh.cend(), [](const Message &m) {
            return m.context == QLatin1String("MainWindow") && m.source == QStringLiteral("文件(&F)");
        }));
    }

    void everyTextTranslated()
    {
        QStringList problems;
        for (const Message &message : qAsConst(m_fresh)) {
            if (message.type == QLatin1String("vanished") || message.type == QLatin1String("obsolete"))
                continue;
            if (message.type == QLatin1String("unfinished") || message.translation.trimmed().isEmpty())
                problems << QStringLiteral("untranslated: ") + describe(message);
            else if (markers(message.translation) != markers(message.source))
                problems << QStringLiteral("place markers differ: ") + describe(message) + QStringLiteral(" → ")
                                    + message.translation;
            // A language's own name is the one text that stays as it is.
            else if (hasChinese(message.translation) && message.source != QStringLiteral("简体中文"))
                problems << QStringLiteral("Chinese left in: ") + describe(message) + QStringLiteral(" → ")
                                    + message.translation;
        }
        QVERIFY2(problems.isEmpty(),
                 qPrintable(problems.join(QLatin1Char('\n'))
                            + QStringLiteral("\nrun `cmake --build build --target tarvik_lupdate` and translate "
                                             "the entries in client/resources/tarvik_en.ts")));
    }

    void clientCarriesTheCatalogue()
    {
        QTranslator compiled;
        QVERIFY(compiled.load(QStringLiteral(":/tarvik_en.qm")));
        QStringList stale;
        for (const Message &message : qAsConst(m_fresh)) {
            if (!message.type.isEmpty())
                continue;
            const QString shown
                    = compiled.translate(message.context.toUtf8().constData(), message.source.toUtf8().constData(),
                                         message.comment.isEmpty() ? nullptr : message.comment.toUtf8().constData());
            if (shown != message.translation)
                stale << describe(message) + QStringLiteral(" → \"") + shown + QLatin1Char('"');
        }
        QVERIFY2(stale.isEmpty(), qPrintable(stale.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(EnglishCatalogueTest)
#include "tst_english_catalogue.moc"
