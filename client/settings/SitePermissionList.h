#pragma once

#include <QWidget>

class QPushButton;
class QTreeWidget;

// The answers kept for what sites may use, one row per site and device, with a button that
// forgets the chosen row; the next request for it asks again.
class SitePermissionList : public QWidget
{
    Q_OBJECT
public:
    explicit SitePermissionList(QWidget *parent = nullptr);

    // Reads the kept answers again.
    void reload();
    int rowCount() const;

private:
    void forgetChosen();

    QTreeWidget *m_rows;
    QPushButton *m_forget;
};
