/*
 * Shows the stored site permissions as rows and deletes the selected one on request. Each row
 * carries its origin and device as item data, which forgetChosen() hands back to SitePermissions;
 * reload() then rebuilds the rows from the store, so the list has no copy of its own to keep in
 * step.
 */
#include "SitePermissionList.h"

#include "permissions/SitePermissions.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int kOriginRole = Qt::UserRole;
constexpr int kDeviceRole = Qt::UserRole + 1;
} // namespace

SitePermissionList::SitePermissionList(QWidget *parent)
    : QWidget(parent), m_rows(new QTreeWidget(this)), m_forget(new QPushButton(tr("删除所选"), this))
{
    m_rows->setObjectName(QStringLiteral("treeSitePermissions"));
    m_rows->setAccessibleName(tr("已保存的网站权限"));
    // Sets the column count to three, so it has to come before the resize modes of columns 1 and
    // 2.
    m_rows->setHeaderLabels({tr("网站"), tr("设备"), tr("许可")});
    m_rows->setRootIsDecorated(false);
    m_rows->setSelectionMode(QAbstractItemView::SingleSelection);
    m_rows->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_rows->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_rows->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_rows->setMinimumHeight(90);
    m_forget->setObjectName(QStringLiteral("btnForgetSitePermission"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_forget);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_rows);
    layout->addLayout(buttons);

    connect(m_forget, &QPushButton::clicked, this, &SitePermissionList::forgetChosen);
    connect(m_rows, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_forget->setEnabled(!m_rows->selectedItems().isEmpty()); });
    // Comes last, since it fills the tree and switches the button.
    reload();
}

void SitePermissionList::reload()
{
    m_rows->clear();
    for (const SitePermissions::StoredAnswer &answer : SitePermissions::storedAnswers()) {
        QString site = answer.origin.host();
        // QUrl gives -1 when the address names no port: host example.com with port 8443 shows as
        // "example.com:8443", without one as "example.com".
        if (answer.origin.port() != -1)
            site += QLatin1Char(':') + QString::number(answer.origin.port());
        const QString device = answer.device == QLatin1String("camera") ? tr("摄像头") : tr("麦克风");
        auto *row = new QTreeWidgetItem(m_rows, {site, device, answer.allowed ? tr("允许") : tr("拒绝")});
        row->setData(0, kOriginRole, answer.origin);
        // The stored device value, not the translated label, because forget() is given it.
        row->setData(0, kDeviceRole, answer.device);
    }
    if (m_rows->topLevelItemCount() == 0) {
        auto *none = new QTreeWidgetItem(m_rows, {tr("没有保存的网站权限")});
        // The placeholder cannot be selected, so it never reaches forgetChosen(). It has no device
        // data either, which is how rowCount() leaves it out.
        none->setFlags(Qt::NoItemFlags);
    }
    m_forget->setEnabled(false);
}

int SitePermissionList::rowCount() const
{
    int count = 0;
    for (int i = 0; i < m_rows->topLevelItemCount(); ++i)
        count += m_rows->topLevelItem(i)->data(0, kDeviceRole).isValid() ? 1 : 0;
    return count;
}

void SitePermissionList::forgetChosen()
{
    const QList<QTreeWidgetItem *> chosen = m_rows->selectedItems();
    if (chosen.isEmpty())
        return;
    // Origin and device are copied out first, as reload() deletes the row they come from.
    const QUrl origin = chosen.first()->data(0, kOriginRole).toUrl();
    const QString device = chosen.first()->data(0, kDeviceRole).toString();
    if (!SitePermissions::forget(origin, device))
        QMessageBox::warning(this, tr("清除网站权限"), tr("无法修改网站权限文件：%1").arg(SitePermissions::filePath()),
                             QMessageBox::Ok);
    // Runs after a failure too, so the rows show what is really stored.
    reload();
}
