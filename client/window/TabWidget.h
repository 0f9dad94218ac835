#pragma once

#include <QIcon>
#include <QTabWidget>
#include <QUrl>

class QCefSetting;
class WebView;

// The tabs of a tabbed main window: one WebView per tab. Title, address, progress and icon of
// the current tab are forwarded to the window; the tab's data keeps the view's last address.
class TabWidget : public QTabWidget
{
    Q_OBJECT
public:
    TabWidget(const QCefSetting *profile, QWidget *parent = nullptr);

    WebView *currentWebView() const;
    WebView *webView(int index) const;
    QUrl homeUrl() const { return m_homeUrl; }

signals:
    void loadProgress(int progress);
    void titleChanged(const QString &strTitle);
    void urlChanged(const QUrl &url);
    void favIconChanged(const QIcon &icon);
    // Every new tab's view, before it loads.
    void viewCreated(WebView *view);

public slots:
    WebView *createBackgroundTab(const QString &strUrl);
    WebView *createTab(const QString &strUrl);
    void newTabAtHome();
    void setUrl(const QUrl &url);
    void loadHome(const QUrl &url);
    void closeTab(int index);
    // Before the last tab closes, and the client with it: true when the user agrees.
    static bool askQuitOnLastTab(QWidget *window);
    void cloneTab(int index);
    void closeOtherTabs(int index);
    void reloadTab(int index);
    void reloadAllTabs();

private slots:
    void handleCurrentChanged(int index);
    void handleContextMenuRequested(const QPoint &pos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int indexOfView(WebView *view) const;
    bool isCurrent(WebView *view) const;
    void connectView(WebView *view);

    const QCefSetting *m_profile;
    QUrl m_homeUrl;
};
