/*
 * Runs the helper program that holds a key chord and keeps it alive for as long as the grab is
 * wanted. grab() takes the first line the helper prints as its verdict; release(), also called by
 * the destructor, ends the process.
 */
#include "KeyGrabber.h"

#include "Tools.h"

#include <QFileInfo>

namespace {
#ifdef TARVIK_KEY_GRABBER
const char kProgram[] = TARVIK_KEY_GRABBER;
#else
const char kProgram[] = "";
#endif
} // namespace

bool keyGrabberAvailable() { return QFileInfo(QLatin1String(kProgram)).isExecutable(); }

KeyGrabber::~KeyGrabber() { release(); }

bool KeyGrabber::grab(const QString &keys)
{
    // Ends an earlier grab, since one QProcess runs one program at a time. It comes before the
    // clear because release() appends to m_error.
    release();
    m_error.clear();
    m_process.start(QLatin1String(kProgram), {keys});
    if (!m_process.waitForStarted(10000))
        return false;
    QByteArray line;
    waitUntil(
            [&] {
                if (m_process.canReadLine())
                    line = m_process.readLine().trimmed();
                return !line.isEmpty() || m_process.state() == QProcess::NotRunning;
            },
            10000);
    m_error += m_process.readAllStandardError();
    if (line != "grabbed") {
        // Exit code 1 is the refusal that callers ask about; anything else is a fault.
        if (m_process.state() != QProcess::NotRunning || m_process.exitCode() != 1)
            qWarning("the key grabber did not grab %s: %s", qPrintable(keys), m_error.constData());
        release();
        return false;
    }
    return true;
}

void KeyGrabber::release()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    // Reached only when a process was stopped here, so the text adds to what grab() read.
    m_error += m_process.readAllStandardError();
}
