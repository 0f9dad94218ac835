#include "NotifyWindow.h"

#include "PopupContent.h"
#include "PopupGeometry.h"
#include "PopupSurface.h"
#include "bridge/JsChannel.h"
#include "ui_NotifyWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBitmap>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtPlatformHeaders/QXcbWindowFunctions>

using namespace PopupGeometry;

namespace {
constexpr int kFontPixels = 14;
constexpr int kFadeMs = 500;
// The dark variant's background in NotifyWindow.qss.
constexpr QRgb kDarkBackground = 0x2b2d3a;

// The pop-up's style sheet, read from the resources once; every pop-up sets this same string.
const QString &popupStyleSheet()
{
    static const QString sheet = [] {
        QFile file(QStringLiteral(":NotifyWindow.qss"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return sheet;
}

// The icon at its label's size; loaded and scaled once, every pop-up of the kind shares it.
QPixmap iconPixmap(const QString &path)
{
    const QString key = QStringLiteral("notify-icon:") + path;
    QPixmap icon;
    if (QPixmapCache::find(key, &icon))
        return icon;
    const QPixmap image(path);
    if (image.isNull())
        return icon;
    icon = image.scaled(kIconSize, Qt::KeepAspectRatio, Qt::FastTransformation);
    QPixmapCache::insert(key, icon);
    return icon;
}

// The rounded window shape for windows of this size; drawn once, every pop-up shares it.
QRegion roundedShape(const QSize &size)
{
    static QSize shapeSize;
    static QRegion shape;
    if (size != shapeSize) {
        QBitmap bitmap(size);
        bitmap.fill(Qt::color0);
        QPainter painter(&bitmap);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::color1);
        painter.drawRoundedRect(QRect(QPoint(0, 0), size), kCornerRadius, kCornerRadius);
        painter.end();
        shape = QRegion(bitmap);
        shapeSize = size;
    }
    return shape;
}

// To assistive technologies a pop-up is an alert, which screen readers announce as it shows.
QAccessibleInterface *popupAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("NotifyWindow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::AlertMessage);
    return nullptr;
}

void installPopupAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(popupAccessible);
        return true;
    }();
    Q_UNUSED(installed)
}

QFontMetrics metricsAt14(QLabel *label)
{
    QFont font = label->font();
    font.setPixelSize(kFontPixels);
    label->setFont(font);
    return QFontMetrics(font);
}
} // namespace

// Always a top-level window: parent is not used.
NotifyWindow::NotifyWindow(JsChannel *jsChannel, int stayMs, NoticeKind kind, QWidget *parent)
    : QWidget(nullptr), m_jsChannel(jsChannel), m_stayMs(stayMs), m_kind(kind), m_fades(popupOpacityShows())
{
    Q_UNUSED(parent)
    installPopupAccessible();
    m_stay.setSingleShot(true);
    m_stay.setInterval(m_stayMs);
    connect(&m_stay, &QTimer::timeout, this, &NotifyWindow::stayOver);
    // A reminder must not take the keyboard from what the user is typing in: it shows
    // without activation (on X11 with a user time of 0) and takes the focus only through
    // takeFocus; its buttons still take clicks.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint
                            | Qt::WindowDoesNotAcceptFocus;
    // A Wayland compositor lays out the X11 windows it manages itself (sway centres them);
    // those that bypass it stand where they ask, above the others.
    const bool unmanaged = popupSurface() == PopupSurface::UnmanagedWindow;
    if (unmanaged)
        flags |= Qt::X11BypassWindowManagerHint;
    setWindowFlags(flags);
    setAttribute(Qt::WA_ShowWithoutActivating);
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    if (m_fades) {
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        // The shape cuts the corners; the edge of the rounded background blends with its colour.
        QPalette background = palette();
        background.setColor(QPalette::Window, dark ? QColor(kDarkBackground) : QColor(Qt::white));
        setPalette(background);
    }

    // The style sheet goes on before the form's widgets exist, so that they share the window's
    // style-sheet style instead of each making and polishing one of its own. Its rules tell the
    // kinds apart by the window's "kind" property, the dark variant by "dark".
    setProperty("kind", int(kind));
    setProperty("dark", dark);
    setStyleSheet(popupStyleSheet());
    Ui::NotifyWindow form;
    form.setupUi(this);
    m_background = form.notifyBkground;
    m_type = form.notifyType;
    m_time = form.notifyTime;
    m_titleLabel = form.notifyTitle;
    m_icon = form.notifyIcon;
    m_contentLabel = form.notifyContent;
    m_details = form.notifyBtnViewDetail;
    m_reject = form.notifyBtnReject;
    m_acknowledge = form.notifyBtnKnown;

    m_background->move(0, 0);
    form.headerRow->setContentsMargins(kHeaderMargins);
    form.contentLayout->setSpacing(kRowSpacing);
    m_titleLabel->setFixedWidth(kTitleWidth);
    form.bodyRow->setSpacing(kIconSpacing);
    m_icon->setFixedSize(kIconSize);
    m_contentLabel->setFixedWidth(kContentWidth);
    form.buttonRow->setContentsMargins(kButtonMargins);
    for (QPushButton *button : {m_details, m_reject, m_acknowledge})
        button->setFixedSize(kButtonSize);

    m_type->setText(noticeKindName(kind));
    if (kind == NoticeKind::Fallback) {
        // The page chose these texts: they show as they are, never as markup.
        m_titleLabel->setTextFormat(Qt::PlainText);
        m_contentLabel->setTextFormat(Qt::PlainText);
    }
    m_time->setVisible(kind == NoticeKind::ScheduleReminder);
    m_reject->setVisible(kind == NoticeKind::ScheduleInvitation);
    connect(m_details, &QPushButton::clicked, this, [this] { answer(PopupAnswer::Details); });

    QString icon = QStringLiteral(":schedule.png");
    switch (kind) {
    case NoticeKind::TaskReminder:
        icon = QStringLiteral(":task.png");
        connect(m_acknowledge, &QPushButton::clicked, this, [this] { answer(PopupAnswer::Acknowledge); });
        break;
    case NoticeKind::ScheduleReminder:
        connect(m_acknowledge, &QPushButton::clicked, this, [this] { answer(PopupAnswer::Acknowledge); });
        break;
    case NoticeKind::ScheduleInvitation:
        m_acknowledge->setText(tr("接受"));
        connect(m_acknowledge, &QPushButton::clicked, this, [this] { answer(PopupAnswer::Acknowledge); });
        connect(m_reject, &QPushButton::clicked, this, [this] { answer(PopupAnswer::Reject); });
        break;
    case NoticeKind::Fallback:
        connect(m_acknowledge, &QPushButton::clicked, this, [this] { answer(PopupAnswer::Acknowledge); });
        break;
    default:
        break;
    }
    const QPixmap image = iconPixmap(icon);
    if (!image.isNull())
        m_icon->setPixmap(image);
    if (unmanaged) {
        // A notification's type: the compositor does not give it the keyboard when it maps.
        winId();
        QXcbWindowFunctions::setWmWindowType(windowHandle(), QXcbWindowFunctions::Notification);
    }
}

NotifyData NotifyWindow::notice() const
{
    NotifyData data;
    data.kind = m_kind;
    data.title = m_title;
    data.content = m_content;
    data.busicId = m_busicId;
    data.startTime = m_startTime;
    data.endTime = m_endTime;
    data.rawMsg = m_rawMsg;
    data.notifyId = m_notifyId;
    data.open = m_open;
    return data;
}

void NotifyWindow::answer(PopupAnswer answer)
{
    if (answerPage(m_jsChannel, notice(), answer, m_bringToFront))
        fadeOut();
}

void NotifyWindow::showNotice()
{
    show();
    m_background->resize(size());

    const PopupTexts texts = popupTexts(notice());
    m_title = texts.title;
    const QString &detail = texts.detail;
    if (m_kind == NoticeKind::ScheduleReminder)
        m_time->setText(texts.time);

    const QFontMetrics contentMetrics = metricsAt14(m_contentLabel);
    m_contentLabel->setText(contentMetrics.elidedText(detail, Qt::ElideRight, m_contentLabel->width()));

    const QFontMetrics titleMetrics = metricsAt14(m_titleLabel);
    const int width = m_titleLabel->width();
    if (titleMetrics.horizontalAdvance(m_title) > width) {
        QString first = titleMetrics.elidedText(m_title, Qt::ElideRight, width);
        first.chop(3);
        const QString second
                = titleMetrics.elidedText(m_title.mid(first.size()), Qt::ElideRight, width - kIconSize.width());
        m_titleLabel->setText(first + QLatin1Char('\n') + second);
    } else {
        m_titleLabel->setText(m_title);
    }

    const QString caption = noticeKindName(m_kind);
    setAccessibleName(caption.isEmpty() ? m_title : caption + QStringLiteral("：") + m_title);
    setAccessibleDescription(detail);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);

    if (!m_fades) {
        m_shown = true;
        startStay();
        return;
    }
    QPropertyAnimation *fadeIn = animateOpacity(0.0, 1.0);
    connect(fadeIn, &QPropertyAnimation::finished, this, [this, fadeIn] {
        fadeIn->deleteLater();
        m_shown = true;
        startStay();
    });
    fadeIn->start();
}

void NotifyWindow::startStay()
{
    if (m_shown && !m_hovered && !m_keyboard)
        m_stay.start();
}

void NotifyWindow::holdStay()
{
    m_stay.stop();
    if (!m_stayFade)
        return;
    // The fade-out began by itself; the user is reading, so it comes back.
    m_stayFade = false;
    m_shown = true;
    QPropertyAnimation *back = animateOpacity(windowOpacity(), 1.0);
    connect(back, &QPropertyAnimation::finished, back, &QObject::deleteLater);
    back->start();
}

void NotifyWindow::acceptFocus(bool accept)
{
    // On the native window: the widget's setWindowFlags would hide and show it again.
    const Qt::WindowFlags flags
            = accept ? windowFlags() & ~Qt::WindowDoesNotAcceptFocus : windowFlags() | Qt::WindowDoesNotAcceptFocus;
    overrideWindowFlags(flags);
    if (QWindow *window = windowHandle())
        window->setFlags(flags);
}

void NotifyWindow::takeFocus()
{
    if (m_gone || !isVisible())
        return;
    QWidget *active = QApplication::activeWindow();
    if (active != this)
        m_keyboardBefore = active;
    acceptFocus(true);
    raise();
    activateWindow();
    m_acknowledge->setFocus(Qt::OtherFocusReason);
}

void NotifyWindow::returnKeyboard()
{
    if (!m_keyboard || !m_keyboardBefore || !m_keyboardBefore->isVisible())
        return;
    m_keyboardBefore->activateWindow();
}

void NotifyWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || isActiveWindow() == m_keyboard)
        return;
    m_keyboard = isActiveWindow();
    if (m_keyboard) {
        holdStay();
        return;
    }
    acceptFocus(false);
    startStay();
}

void NotifyWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        returnKeyboard();
        // 知道啦; an invitation is not answered, and stays answerable from 最近通知.
        if (m_kind == NoticeKind::TaskReminder || m_kind == NoticeKind::ScheduleReminder)
            answer(PopupAnswer::Acknowledge);
        else
            fadeOut();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto *button = qobject_cast<QPushButton *>(focusWidget())) {
            if (button->isVisible()) {
                returnKeyboard();
                button->click();
            }
        }
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void NotifyWindow::stayOver()
{
    fadeOut();
    m_stayFade = m_fades && !m_gone;
}

void NotifyWindow::enterEvent(QEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    holdStay();
}

void NotifyWindow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    startStay();
}

void NotifyWindow::fadeOut()
{
    // Whatever ends it now, the stay time is over; only stayOver's fade may be turned back.
    m_stay.stop();
    m_shown = false;
    m_stayFade = false;
    if (!m_fades) {
        if (m_gone)
            return;
        m_gone = true;
        hide();
        emit disappear();
        return;
    }
    QPropertyAnimation *fade = animateOpacity(windowOpacity(), 0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this, fade] {
        hide();
        fade->deleteLater();
        emit disappear();
    });
    fade->start();
}

QPropertyAnimation *NotifyWindow::animateOpacity(qreal from, qreal to)
{
    if (m_opacity) {
        m_opacity->stop();
        m_opacity->deleteLater();
    }
    m_opacity = new QPropertyAnimation(this, "windowOpacity", this);
    m_opacity->setDuration(kFadeMs);
    m_opacity->setEasingCurve(QEasingCurve::Linear);
    m_opacity->setStartValue(from);
    m_opacity->setEndValue(to);
    return m_opacity;
}

void NotifyWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_fades)
        return;
    setMask(roundedShape(size()));
}

void NotifyWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A click on a web notification reaches the page, as the desktop's notice would.
    if (m_kind == NoticeKind::Fallback)
        answer(PopupAnswer::Details);
    else
        fadeOut();
}
