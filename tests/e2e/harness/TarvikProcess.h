#pragma once

#include "XWindows.h"

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

// A private user for Tarvik: a temporary HOME with the XDG folders inside it.
class TarvikHome
{
public:
    TarvikHome();
    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString &relative = QString()) const { return m_dir.filePath(relative); }
    // $XDG_CONFIG_HOME/BREVANTA/Tarvik.conf, the file Tarvik keeps its preferences in.
    QString settingsFile() const;
    void writeSettings(const QString &group, const QString &key, const QVariant &value);
    // The window mode: tabs (isMultiTab), tabs with the browser's tool bar (isBowserMultiTab),
    // else the single view.
    void writeWindowMode(bool isMultiTab, bool isBowserMultiTab);
    QProcessEnvironment environment(const QUrl &serviceUrl) const;

private:
    QTemporaryDir m_dir;
};

// The built Tarvik in a session (and process group) of its own. The destructor stops it
// together with the engine's processes, and prints its output when the test failed.
class TarvikProcess
{
public:
    explicit TarvikProcess(const TarvikHome &home);
    ~TarvikProcess();
    TarvikProcess(const TarvikProcess &) = delete;
    TarvikProcess &operator=(const TarvikProcess &) = delete;

    // The program to start instead of the built Tarvik (an installed one).
    void setExecutable(const QString &path) { m_executable = path; }
    QString executable() const { return m_executable; }
    // Command-line arguments of the next start.
    void setArguments(const QStringList &arguments) { m_arguments = arguments; }
    // Extra environment for the next start.
    void setEnv(const QString &name, const QString &value) { m_extraEnv.insert(name, value); }
    bool start(const QUrl &serviceUrl);
    // Terminates the process group, then kills what is left after a grace period.
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    bool waitForExit(int timeoutMs);
    // -1 unless it exited normally.
    int exitCode() const;
    qint64 pid() const { return m_pid; }
    QByteArray output() const { return m_output; }
    // What it wrote on standard error alone (also part of output()).
    QByteArray errorOutput() const { return m_errorOutput; }

    // The window whose title contains titlePart (hidden ones included); 0 when none comes.
    xwin::Window waitForWindow(const QString &titlePart, int timeoutMs = 60000);
    // The icon that the tray host embeds; 0 when none comes.
    xwin::Window waitForTrayIcon(int timeoutMs = 30000);
    // Right-clicks the tray icon and picks the menu's last entry ("退出") with the keyboard.
    bool quitFromTrayMenu();

private:
    QList<xwin::Window> viewableWindows();

    const TarvikHome &m_home;
    QString m_executable;
    QProcess m_process;
    QProcessEnvironment m_extraEnv;
    QStringList m_arguments;
    QByteArray m_output;
    QByteArray m_errorOutput;
    qint64 m_pid = 0;
};
