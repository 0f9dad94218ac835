#include "NotifyWindow.h"

#include "PopupGeometry.h"
#include "bridge/JsChannel.h"

#include <QBitmap>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QX11Info>

using namespace PopupGeometry;

namespace {
constexpr int kFontPixels = 14;
constexpr int kFadeMs = 500;

const char kWindowStyle[] = "#%1 {opacity: 1;border-radius: 16px;background: #ffffff;}";
const char kTypeStyle[]
        = "height: 16px;opacity: 1;font-size: 16px;font-family: OPPOSans, OPPOSans-Bold;font-weight: 700;"
          "text-align: LEFT;color: #ff9900;line-height: 16px;";
const char kTaskTypeStyle[]
        = "height: 16px;opacity: 1;font-size: 16px;font-family: OPPOSans, OPPOSans-Bold;font-weight: 700;"
          "text-align: LEFT;color: #3a78f6;line-height: 16px;";
const char kTitleStyle[] = "font-size: 14px;font-family: OPPOSans, OPPOSans-Medium;font-weight: 500;text-align: LEFT;"
                           "color: #14142b;line-height: 20px;";
const char kContentStyle[] = "border: none;font-size: 14px;font-family: OPPOSans, OPPOSans-Medium;font-weight: 400;"
                             "text-align: LEFT;color: #6e7491;line-height: 16px;";
const char kDetailsStyle[]
        = "width: 78px;height: 28px;opacity: 1;border-radius: 10px;font-size: 14px;"
          "font-family: OPPOSans, OPPOSans-Medium;font-weight: 500;text-align: CENTER;color: #3a78f6;"
          "line-height: 16px;";
const char kRejectStyle[]
        = "width: 78px;height: 28px;opacity: 1;border: 1px solid #3a78f6;border-radius: 10px;font-size: 14px;"
          "font-family: OPPOSans, OPPOSans-Medium;font-weight: 500;text-align: CENTER;color: #3a78f6;"
          "line-height: 16px;";
const char kAcknowledgeStyle[]
        = "width: 77px;height: 28px;opacity: 1;background: #3a78f6;border-radius: 10px;font-size: 14px;"
          "font-family: OPPOSans, OPPOSans-Medium;font-weight: 500;text-align: CENTER;color: #ffffff;"
          "line-height: 16px;";

QPushButton *makeButton(const QString &text, const char *name, const char *style, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(kButtonSize);
    button->setStyleSheet(QLatin1String(style));
    return button;
}

// Translucent corners and fades need a compositing manager; elsewhere they are drawn black.
bool compositorDrawsOpacity() { return !QX11Info::isPlatformX11() || QX11Info::isCompositingManagerRunning(); }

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
    : QWidget(nullptr), m_jsChannel(jsChannel), m_stayMs(stayMs), m_kind(kind), m_fades(compositorDrawsOpacity())
{
    Q_UNUSED(parent)
    // A reminder must not take the keyboard from what the user is typing in: it shows
    // without activation (on X11 with a user time of 0) and never takes the focus; its
    // buttons still take clicks.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint
                   | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (m_fades) {
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        // The shape cuts the corners; the edge of the rounded background blends with white.
        QPalette white = palette();
        white.setColor(QPalette::Window, Qt::white);
        setPalette(white);
    }

    // Set before the children exist, so that they share the window's style-sheet style
    // instead of each making and polishing one of its own.
    setStyleSheet(QString::fromLatin1(kWindowStyle).arg(QStringLiteral("notifyBkground")));

    m_background = new QLabel(this);
    m_background->setObjectName(QStringLiteral("notifyBkground"));
    m_background->move(0, 0);
    auto *mainLayout = new QVBoxLayout(m_background);
    mainLayout->setObjectName(QStringLiteral("mainLayout"));

    auto *middleLayout = new QHBoxLayout;
    middleLayout->setObjectName(QStringLiteral("middleLayout"));
    auto *titleHLayout = new QHBoxLayout;
    titleHLayout->setObjectName(QStringLiteral("titleHLayout"));
    auto *contentLayout = new QVBoxLayout;
    contentLayout->setObjectName(QStringLiteral("contentLayout"));
    auto *headerRow = new QHBoxLayout;
    auto *bodyRow = new QHBoxLayout;
    auto *buttonRow = new QHBoxLayout;

    m_type = new QLabel(tr("日程邀请"), m_background);
    m_type->setObjectName(QStringLiteral("notifyType"));
    m_time = new QLabel(tr("15分钟后"), m_background);
    m_time->setObjectName(QStringLiteral("notifyTime"));
    m_time->hide();
    headerRow->setContentsMargins(kHeaderMargins);
    headerRow->addWidget(m_type);
    headerRow->addStretch();
    headerRow->addWidget(m_time);

    m_titleLabel = new QLabel(m_background);
    m_titleLabel->setObjectName(QStringLiteral("notifyTitle"));
    m_titleLabel->setFixedWidth(kTitleWidth);
    titleHLayout->addWidget(m_titleLabel);

    m_icon = new QLabel(m_background);
    m_icon->setFixedSize(kIconSize);
    m_contentLabel = new QLabel(m_background);
    m_contentLabel->setObjectName(QStringLiteral("notifyContent"));
    m_contentLabel->setFixedWidth(kContentWidth);
    bodyRow->setSpacing(kIconSpacing);
    bodyRow->addWidget(m_icon);
    bodyRow->addWidget(m_contentLabel);

    m_details = makeButton(tr("查看详情"), "notifyBtnViewDetail", kDetailsStyle, m_background);
    m_reject = makeButton(tr("拒绝"), "notifyBtnReject", kRejectStyle, m_background);
    m_reject->hide();
    m_acknowledge = makeButton(tr("知道啦"), "notifyBtnKnown", kAcknowledgeStyle, m_background);
    buttonRow->setContentsMargins(kButtonMargins);
    buttonRow->addStretch();
    buttonRow->addWidget(m_details);
    buttonRow->addWidget(m_reject);
    buttonRow->addWidget(m_acknowledge);

    contentLayout->setSpacing(kRowSpacing);
    contentLayout->addLayout(headerRow, 1);
    contentLayout->addLayout(titleHLayout, 3);
    contentLayout->addLayout(bodyRow, 1);
    middleLayout->addLayout(contentLayout);
    mainLayout->addLayout(middleLayout, 8);
    mainLayout->addLayout(buttonRow, 1);

    m_type->setStyleSheet(QLatin1String(kTypeStyle));
    m_time->setStyleSheet(QLatin1String(kTypeStyle));
    m_titleLabel->setStyleSheet(QLatin1String(kTitleStyle));
    m_contentLabel->setStyleSheet(QLatin1String(kContentStyle));

    connect(m_details, &QPushButton::clicked, this, &NotifyWindow::onDetails);

    m_type->setText(noticeKindName(kind));

    QString icon = QStringLiteral(":schedule.png");
    switch (kind) {
    case NoticeKind::TaskReminder:
        icon = QStringLiteral(":task.png");
        m_type->setStyleSheet(QLatin1String(kTaskTypeStyle));
        connect(m_acknowledge, &QPushButton::clicked, this, &NotifyWindow::onAcknowledge);
        break;
    case NoticeKind::ScheduleReminder:
        m_time->show();
        connect(m_acknowledge, &QPushButton::clicked, this, &NotifyWindow::onAcknowledge);
        break;
    case NoticeKind::ScheduleInvitation:
        m_acknowledge->setText(tr("接受"));
        connect(m_acknowledge, &QPushButton::clicked, this, &NotifyWindow::onAcknowledge);
        m_reject->show();
        connect(m_reject, &QPushButton::clicked, this, &NotifyWindow::onReject);
        break;
    default:
        break;
    }
    const QPixmap image = iconPixmap(icon);
    if (!image.isNull())
        m_icon->setPixmap(image);
}

void NotifyWindow::front()
{
    if (m_bringToFront)
        m_bringToFront();
}

void NotifyWindow::onDetails()
{
    front();
    if (m_jsChannel)
        emit m_jsChannel->showMsgNotificationInHtml(m_rawMsg);
    fadeOut();
}

void NotifyWindow::onAcknowledge()
{
    if (m_kind != NoticeKind::ScheduleInvitation) {
        if (m_jsChannel)
            emit m_jsChannel->noticeReadInHtml(m_notifyId);
        fadeOut();
        return;
    }
    if (!m_jsChannel)
        return;
    emit m_jsChannel->receiveScheduleInHtml(m_busicId);
    front();
    emit m_jsChannel->showMsgNotificationInHtml(m_rawMsg);
    fadeOut();
}

void NotifyWindow::onReject()
{
    if (!m_jsChannel)
        return;
    emit m_jsChannel->rejectScheduleInHtml(m_busicId);
    front();
    emit m_jsChannel->showMsgNotificationInHtml(m_rawMsg);
    fadeOut();
}

void NotifyWindow::showNotice()
{
    show();
    m_background->resize(size());

    QString detail;
    if (m_kind == NoticeKind::ScheduleReminder) {
        const int mark = m_title.indexOf(QStringLiteral("」"));
        m_title = (mark >= 0 ? m_title.left(mark + 1) : QString()) + tr("提醒你 ") + m_content;
        detail = m_endTime;
        m_time->setText(m_startTime.isEmpty() ? QString() : m_startTime + tr("后"));
    } else if (m_kind == NoticeKind::ScheduleInvitation) {
        m_title = m_title + QLatin1Char(' ') + m_content;
        detail = m_endTime;
    } else {
        detail = m_content;
    }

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

    if (!m_fades) {
        QTimer::singleShot(m_stayMs, this, &NotifyWindow::fadeOut);
        return;
    }
    QPropertyAnimation *fadeIn = animateOpacity(0.0, 1.0);
    connect(fadeIn, &QPropertyAnimation::finished, this, [this, fadeIn] {
        fadeIn->deleteLater();
        QTimer::singleShot(m_stayMs, this, &NotifyWindow::fadeOut);
    });
    fadeIn->start();
}

void NotifyWindow::fadeOut()
{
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
    if (event->button() == Qt::LeftButton)
        fadeOut();
}
