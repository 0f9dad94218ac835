#pragma once

#include <QApplication>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QUrl>
#include <QtTest>

class QCefView;

// Qt WebEngine needs shared GL contexts before the application exists, so these tests
// cannot use QTEST_MAIN.
#define QCEFVIEW_TEST_MAIN(TestClass)                                                                                  \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                                    \
        QApplication app(argc, argv);                                                                                  \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }

// A tiny HTTP server on 127.0.0.1 serving fixed pages and remembering the
// requests it got.
class LoopbackServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
    };

    LoopbackServer();

    void addPage(const QByteArray &path, const QByteArray &html);
    void addResource(const QByteArray &path, const QByteArray &contentType, const QByteArray &body,
                     const QByteArray &extraHeaders = QByteArray());
    QUrl url(const QByteArray &path) const;
    QList<Request> requests() const;
    int hits(const QByteArray &path) const;

private:
    struct Resource
    {
        QByteArray contentType;
        QByteArray body;
        QByteArray extraHeaders;
    };
    void serve(QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QByteArray, Resource> m_resources;
    QList<Request> m_requests;
};

// Waits for the view's next loadEnd; returns its status code, or -1 on time-out.
int waitForLoad(QCefView *view, const QUrl &url);
int waitForLoad(QCefView *view);

// Runs script in the view's page and waits for its result.
QVariant evaluate(QCefView *view, const QString &script);

// Clicks at the centre of the element that selector finds, as a real mouse would.
void clickElement(QCefView *view, const QString &selector, Qt::KeyboardModifiers modifiers = {});

// Shows the view in a real window of its own and waits until it is exposed.
void showInWindow(QCefView *view);
