/*
 * Typing, the arrow buttons and the keys caught in the text field all end in one search call on
 * the current view, whose answer comes back through a signal and becomes the count label. Only one
 * view is connected at a time, and changing it first ends the old view's search. Answers can
 * arrive inside the call or after the bar has closed, so the code that shows them first checks
 * whether they still matter.
 */
#include "FindBar.h"

#include "WebView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QToolButton>

// "tarvik.find": the match counts the bar shows; only warnings unless turned on
// (QT_LOGGING_RULES="tarvik.find.info=true").
Q_LOGGING_CATEGORY(lcFind, "tarvik.find", QtWarningMsg)

FindBar::FindBar(QWidget *parent) : QFrame(parent), m_text(new QLineEdit(this)), m_count(new QLabel(this))
{
    setObjectName(QStringLiteral("findBar"));
    setFrameShape(QFrame::StyledPanel);
    // One line below the view: the view keeps the rest of the height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(4);

    m_text->setObjectName(QStringLiteral("findText"));
    m_text->setPlaceholderText(tr("在页面中查找"));
    m_text->setClearButtonEnabled(true);
    m_text->setFixedWidth(240);
    // Lets eventFilter() see Enter and Escape before the line edit handles them.
    m_text->installEventFilter(this);
    m_count->setObjectName(QStringLiteral("findCount"));
    m_count->setMinimumWidth(64);

    auto *previous = new QToolButton(this);
    previous->setObjectName(QStringLiteral("findPrevious"));
    previous->setArrowType(Qt::UpArrow);
    previous->setToolTip(tr("上一个 (Shift+Enter)"));
    auto *next = new QToolButton(this);
    next->setObjectName(QStringLiteral("findNext"));
    next->setArrowType(Qt::DownArrow);
    next->setToolTip(tr("下一个 (Enter)"));
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("findClose"));
    close->setText(tr("关闭"));
    close->setToolTip(tr("关闭查找 (Esc)"));
    close->setAutoRaise(true);

    layout->addWidget(m_text);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(m_count);
    layout->addStretch(1);
    layout->addWidget(close);

    // Editing starts a forward search at each change, without waiting for Enter.
    connect(m_text, &QLineEdit::textEdited, this, [this] { find(false); });
    // The clear button empties the field without an edit.
    connect(m_text, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.isEmpty())
            find(false);
    });
    connect(previous, &QToolButton::clicked, this, [this] { find(true); });
    connect(next, &QToolButton::clicked, this, [this] { find(false); });
    connect(close, &QToolButton::clicked, this, &FindBar::closeBar);
}

void FindBar::openFor(WebView *view)
{
    // Reopening for the same view keeps its connection and its count.
    if (view != m_view) {
        if (m_view)
            m_view->stopFinding();
        setView(view);
    }
    show();
    m_text->setFocus(Qt::ShortcutFocusReason);
    m_text->selectAll();
    // closeBar() leaves the text in the field, so a reopened bar can search for it again.
    if (!m_text->text().isEmpty())
        find(false);
}

void FindBar::closeBar()
{
    if (m_view) {
        // Comes before the count is cleared: an answer given inside this call would still pass
        // showResult()'s checks and write to the label.
        m_view->stopFinding();
        m_view->setFocus(Qt::OtherFocusReason);
    }
    hide();
    m_count->clear();
}

QString FindBar::countText() const { return m_count->text(); }

void FindBar::setView(WebView *view)
{
    // Without this, a late answer from the previous view would appear as the new view's count.
    disconnect(m_resultConnection);
    m_view = view;
    m_count->clear();
    if (view)
        m_resultConnection = connect(view, &QCefView::findTextFinished, this, &FindBar::showResult);
}

void FindBar::find(bool backward)
{
    // The pointer turns null by itself when the view is destroyed while the bar is open.
    if (!m_view)
        return;
    const QString text = m_text->text();
    if (text.isEmpty()) {
        m_view->stopFinding();
        m_count->clear();
        return;
    }
    // The engine answers a search that this one cuts short at once, inside the call, with
    // nothing found: that answer says nothing about the text and is not shown.
    m_starting = true;
    m_view->findText(text, backward);
    m_starting = false;
}

void FindBar::showResult(int activeMatch, int numberOfMatches)
{
    // The end of a search (an empty text) reports nothing found too.
    if (m_starting || m_text->text().isEmpty() || isHidden())
        return;
    // With 17 matches and the third one active the label reads "3/17"; zero or a negative total
    // gives the no-match text.
    if (numberOfMatches <= 0)
        m_count->setText(tr("无匹配"));
    else
        m_count->setText(QStringLiteral("%1/%2").arg(activeMatch).arg(numberOfMatches));
    // Negative values are logged as 0.
    qCInfo(lcFind, "shown %d/%d", qMax(activeMatch, 0), qMax(numberOfMatches, 0));
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Shift makes the masked value non-zero, which converts to true and searches backward.
            find(key->modifiers() & Qt::ShiftModifier);
            return true;
        case Qt::Key_Escape:
            closeBar();
            return true;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}
