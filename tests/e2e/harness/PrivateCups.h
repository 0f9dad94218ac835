#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A CUPS scheduler of the test's own: its configuration, spool and logs in a temporary folder,
// reached only through its own socket (CUPS_SERVER), with one default queue whose device is
// a file. The queue passes a PDF job through unchanged, so the file is what the client sent.
// Needs root (the scheduler runs its filters as another user).
class PrivateCups
{
public:
    PrivateCups();
    ~PrivateCups();
    PrivateCups(const PrivateCups &) = delete;
    PrivateCups &operator=(const PrivateCups &) = delete;

    // Starts the scheduler and adds the queue; on failure, error() says why.
    bool start();
    QString error() const { return m_error; }

    QString socketPath() const { return m_dir.filePath(QStringLiteral("cups.sock")); }
    static QString queueName() { return QStringLiteral("tarvik-test"); }
    // Where the queue's device writes the last job.
    QString outputFile() const { return m_dir.filePath(QStringLiteral("out/job.pdf")); }
    // The scheduler's error log, for a failure message.
    QByteArray log() const;

private:
    bool fail(const QString &why);
    bool runClientTool(const QString &program, const QStringList &args);

    QTemporaryDir m_dir;
    QProcess m_cupsd;
    QString m_error;
};
