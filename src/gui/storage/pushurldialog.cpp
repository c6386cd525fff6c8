// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/storage/pushurldialog.h"

#include "util/codepage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Ok is the default button, so Enter in the address box accepts the dialog. Cancel cannot become
// the default even while it has the focus.
TPushUrlDialog::TPushUrlDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TPushUrlDialog"));
    setWindowTitle(QStringLiteral("Push url to user"));
    setModal(true);
    auto *label = new QLabel(QStringLiteral("Push web page to user"));
    m_url = new QLineEdit;
    m_url->setMinimumWidth(320);
    m_ok = new QPushButton(QStringLiteral("Ok"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_url);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::finished, this, [this](int result) {
        auto ok = std::move(m_onOk);
        m_onOk = nullptr;
        const QString url = m_url->text();
        if (result == QDialog::Accepted && ok && !url.trimmed().isEmpty())
            ok(ToCodePage(url));
    });
}

void TPushUrlDialog::Ask(std::function<void(const std::string &url)> ok)
{
    // An answer still pending from an earlier Ask is rejected first. That clears the old callback
    // without calling it, before the new one is stored.
    if (isVisible())
        reject();
    m_url->setText(QStringLiteral("http://"));
    m_onOk = std::move(ok);
    // open shows the dialog modally and returns at once; the answer arrives through the finished
    // connection in the constructor.
    open();
    raise();
    activateWindow();
}

bool TPushUrlDialog::event(QEvent *event)
{
    // QDialog handles the event first, and its result is returned unchanged after the focus is
    // moved.
    const bool handled = QDialog::event(event);
    // The address box takes the focus whenever the dialog becomes active, with the
    // cursor after "http://" so that typing goes on from there.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show) {
        m_url->setFocus();
        m_url->deselect();
        m_url->end(false);
    }
    return handled;
}
