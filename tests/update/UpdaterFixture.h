#pragma once

// An Updater of its own against the demo service, without a main window: its boxes and its
// progress dialog are parented to a plain widget, what it stores goes to a recording writer,
// and the signals it emits are written down. For every test function the store is wiped and
// the settings record made anew from it, as Browser makes it at start-up (with the update
// mode a test asks for).
#include "BoxRecorder.h"
#include "DemoService.h"
#include "Manifests.h"
#include "ServiceHome.h"
#include "core/AppSettings.h"
#include "core/SettingsStore.h"
#include "core/SettingsWriter.h"
#include "update/Updater.h"
#include "update/VersionManifest.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

// Writes down what it is asked to store, "group/key=value" each, in order; the kept manifest
// and its validators (written at every manifest that changed) apart from the rest, and into
// the store as well, as the client's writer does.
class RecordingWriter : public SettingsWriter
{
public:
    QStringList saved;
    QStringList savedManifests;

    void saveSettingsGroup(const QString &group, const QMap<QString, QVariant> &values) override
    {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            saveSetting(it.key(), group, it.value());
    }
    void saveSetting(const QString &key, const QString &group, const QVariant &value) override
    {
        const QString entry = group + QLatin1Char('/') + key + QLatin1Char('=') + value.toString();
        if (group == QLatin1String("SoftwareUpdateSettings") && key.startsWith(QLatin1String("manifest"))) {
            savedManifests << entry;
            SettingsStore::save(key, group, value);
        } else {
            saved << entry;
        }
    }
};

class UpdaterFixture : public QObject
{
    Q_OBJECT
protected slots:
    void initTestCase() { QVERIFY(ServiceHome::start(m_home, m_service)); }

    void init()
    {
        QFile::remove(storePath());
        QVERIFY(m_service.setManifestScenario(QStringLiteral("current")));
        m_boxes.reset();
        openUpdater();
    }

    void cleanup() { closeUpdater(); }

protected:
    QString storePath() const { return ServiceHome::storePath(m_home); }

    // What start-up does before the first check: the record from the store, then the updater.
    void openUpdater()
    {
        m_writer.saved.clear();
        m_writer.savedManifests.clear();
        m_switches.clear();
        m_movedTo.clear();
        m_cookieClearings = 0;
        m_quitRequests = 0;
        Updater::removeLeftInstallers();
        m_settings = std::make_unique<AppSettings>();
        SettingsStore::load(*m_settings);
        if (m_updateMode >= 0)
            m_settings->updateMode = m_updateMode;
        setAppSettings(m_settings.get());
        m_dialogParent = std::make_unique<QWidget>();
        m_updater = std::make_unique<Updater>(m_settings.get(), &m_writer, m_dialogParent.get());
        connect(m_updater.get(), &Updater::serviceSwitchesRead, this,
                [this](const VersionManifest &manifest) { m_switches.append(manifest); });
        connect(m_updater.get(), &Updater::mainPageMoved, this, [this](const QUrl &url) { m_movedTo.append(url); });
        connect(m_updater.get(), &Updater::cookieClearingRequested, this, [this] { ++m_cookieClearings; });
        connect(m_updater.get(), &Updater::quitToInstallRequested, this, [this] { ++m_quitRequests; });
        m_eventsBefore = lastEventId();
    }

    void closeUpdater()
    {
        if (m_updater && m_updater->checkState().inProgress) {
            m_updater->cancelDownload();
            if (!waitForCheckEnd(5000))
                qWarning("the cancelled download did not end");
        }
        m_updater.reset();
        m_dialogParent.reset();
        setAppSettings(nullptr);
        m_settings.reset();
    }

    int lastEventId() { return ServiceHome::lastEventId(m_service); }

    // The client's download folder, empty, and the demo service's key as the publisher's (this
    // build, for tests, takes it from the environment).
    QString downloads() const { return m_home.filePath(QStringLiteral("downloads")); }
    bool prepareDownloads()
    {
        const QByteArray key = m_service.publisherKey();
        if (key.isEmpty())
            return false;
        qputenv("TARVIK_UPDATE_PUBLIC_KEY", key);
        QDir(downloads()).removeRecursively();
        if (!QDir().mkpath(downloads()))
            return false;
        appSettings()->downloadPath = downloads();
        return true;
    }
    QStringList downloadedFiles() const
    {
        return QDir(downloads()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    static bool writeFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The client's private download folder, where an installer waits until it is verified.
    static QStringList privateFiles()
    {
        return QDir(Updater::privateInstallerFolder())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    static qint64 privateBytes()
    {
        qint64 bytes = 0;
        for (const QFileInfo &file :
             QDir(Updater::privateInstallerFolder()).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
            bytes += file.size();
        return bytes;
    }

    // Manifest requests that reached the service since the updater was made.
    int manifestRequests() { return ServiceHome::manifestRequestsSince(m_service, m_eventsBefore); }
    // The service's log of them: args [query, status, {conditional headers}].
    QList<PageEvent> requestEvents(const QString &name = QStringLiteral("manifest:request"))
    {
        QList<PageEvent> found;
        for (const PageEvent &event : m_service.events(m_eventsBefore))
            if (event.name == name)
                found.append(event);
        return found;
    }

    // Waits until the check (and the download it started) is over.
    bool waitForCheckEnd(int timeoutMs = 30000)
    {
        return QTest::qWaitFor([&] { return !m_updater->checkState().inProgress; }, timeoutMs);
    }

    // Runs one check to its end and returns the boxes it showed.
    QStringList runCheck(bool quiet)
    {
        const int before = m_boxes.seen.size();
        m_updater->checkVersion(quiet);
        if (!waitForCheckEnd(40000))
            qWarning("the check did not end");
        return m_boxes.titlesAndTexts().mid(before);
    }

    QTemporaryDir m_home;
    DemoService m_service;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<QWidget> m_dialogParent;
    RecordingWriter m_writer;
    std::unique_ptr<Updater> m_updater;
    BoxRecorder m_boxes;
    int m_eventsBefore = 0;
    // "updateMode" of the record; -1: as stored (2 in a wiped store).
    int m_updateMode = -1;

    // What the updater signalled since it was made.
    QList<VersionManifest> m_switches;
    QList<QUrl> m_movedTo;
    int m_cookieClearings = 0;
    int m_quitRequests = 0;
};
