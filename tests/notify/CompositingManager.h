#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QX11Info>

// A real compositing manager (xcompmgr) on the test display for as long as it lives: pop-ups
// fade only where one draws window opacity.
class CompositingManager
{
public:
    ~CompositingManager()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        m_process.waitForFinished(5000);
        // Qt learns of the selection owner going through the event loop.
        if (!QTest::qWaitFor([] { return !QX11Info::isCompositingManagerRunning(); }, 5000))
            qWarning("the compositing manager still owns its selection");
    }

    // Starts it and waits until Qt sees it; false when there is none to start.
    bool start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("xcompmgr"));
        if (program.isEmpty())
            return false;
        m_process.start(program, QStringList());
        return m_process.waitForStarted(5000)
               && QTest::qWaitFor([] { return QX11Info::isCompositingManagerRunning(); }, 10000);
    }

private:
    QProcess m_process;
};
