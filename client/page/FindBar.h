#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class QLineEdit;
class WebView;

// Find in page: a text field, previous and next, and the match count, for one view at a
// time. Enter finds the next match, Shift+Enter the previous one, Escape closes the bar and
// clears the highlight.
class FindBar : public QFrame
{
    Q_OBJECT
public:
    explicit FindBar(QWidget *parent = nullptr);

    // Shows the bar for view, with the keyboard in the text field; a text already there is
    // searched again in view.
    void openFor(WebView *view);
    // Hides the bar, clears the view's highlight and gives the keyboard back to the view.
    void closeBar();
    WebView *view() const { return m_view.data(); }
    QString countText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setView(WebView *view);
    void find(bool backward);
    void showResult(int activeMatch, int numberOfMatches);

    QPointer<WebView> m_view;
    QLineEdit *m_text;
    QLabel *m_count;
    QMetaObject::Connection m_resultConnection;
    bool m_starting = false; // inside the view's findText()
};
