// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/missedrequestsdialog.h"

#include "gui/console/chatrequestalerts.h"
#include "util/codepage.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// alerts is held by reference, so the dialog reads the current missed list on every Reload rather
// than a copy taken here.
TMissedRequestsDialog::TMissedRequestsDialog(TChatRequestAlerts &alerts, QWidget *parent)
    : QDialog(parent), m_alerts(alerts)
{
    setObjectName(QStringLiteral("TMissedRequestsDialog"));
    setWindowTitle(QStringLiteral("Missed chat requests"));
    m_list = new QTreeWidget;
    m_list->setRootIsDecorated(false);
    m_list->setAlternatingRowColors(true);
    // There are four columns. The last one, Question, stretches to fill the width. Reload fits the
    // other three to their contents.
    m_list->setHeaderLabels(
        {QStringLiteral("Time"), QStringLiteral("IP"), QStringLiteral("Name"), QStringLiteral("Question")});
    m_list->header()->setStretchLastSection(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    resize(640, 320);
}

void TMissedRequestsDialog::Reload()
{
    m_list->clear();
    for (const TMissedChatRequest &r : m_alerts.MissedList()) {
        const QString time = r.Time.ToQDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // The question is kept on one row by turning each newline into a space. The tooltip below
        // gets the text as it came, newlines included.
        QString question = FromCodePage(r.Question);
        auto *item = new QTreeWidgetItem({time, FromCodePage(r.Ip), FromCodePage(r.Name),
                                          question.replace(QLatin1Char('\n'), QLatin1Char(' '))});
        item->setToolTip(3, FromCodePage(r.Question));
        m_list->addTopLevelItem(item);
    }
    // Only columns 0 to 2 (Time, IP, Name) are fitted to their widest entry; the Question column
    // keeps the stretch set in the constructor.
    for (int column = 0; column < 3; ++column)
        m_list->resizeColumnToContents(column);
}

void TMissedRequestsDialog::ShowList()
{
    // The list is filled before the missed requests are marked seen.
    Reload();
    m_alerts.MarkMissedSeen();
    show();
    raise();
    activateWindow();
}
