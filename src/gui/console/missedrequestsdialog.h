// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Missed chat requests": the chat requests that ended without an answer, newest first,
// with time, IP, name and question. Opening it marks them as seen, so the tray tooltip
// stops counting them.
#include <QDialog>

class QTreeWidget;
class TChatRequestAlerts;

class TMissedRequestsDialog : public QDialog
{
    Q_OBJECT
public:
    // alerts must outlive the dialog.
    explicit TMissedRequestsDialog(TChatRequestAlerts &alerts, QWidget *parent = nullptr);

    // Fills the list afresh, marks it seen and shows the dialog.
    void ShowList();
    QTreeWidget *List() const { return m_list; }

private:
    void Reload();

    TChatRequestAlerts &m_alerts;
    QTreeWidget *m_list = nullptr;
};
