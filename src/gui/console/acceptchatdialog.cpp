// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/acceptchatdialog.h"

#include "model/sessions.h"
#include "util/codepage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One countdown for the whole console, shared by every showing.
int g_counter = 15;
// Number of one-second ticks before an unanswered request is declined. The "Close (15)" caption
// set in the constructor mirrors it.
constexpr int kCountFrom = 15;

// Created without a parent; it is reparented when the form layout installs it into the dialog.
QLineEdit *ReadOnlyEdit()
{
    auto *edit = new QLineEdit;
    edit->setReadOnly(true);
    return edit;
}

} // namespace

// Name, Email and Question stay empty when the session has no request.
TAcceptChatRequest AcceptChatRequestOf(const TSession &session)
{
    TAcceptChatRequest r{session.SessionId, session.Ip, session.Visits, {}, {}, {}};
    if (const TRequest *request = session.GetRequest()) {
        r.Name = request->Name;
        r.Email = request->Email;
        r.Question = request->Question;
    }
    return r;
}

// A tool window that stays on top and shows only a title and a close button.
TAcceptChatDialog::TAcceptChatDialog(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TAcceptChatDialog"));
    setWindowTitle(QStringLiteral("Acceptchat"));
    setModal(true);

    m_headingLabel = new QLabel(QStringLiteral("Accept/Decline chat"));
    QFont bold = m_headingLabel->font();
    bold.setBold(true);
    m_headingLabel->setFont(bold);
    m_headingLabel->setAlignment(Qt::AlignCenter);
    m_headingLabel->setMinimumHeight(25);

    Ip_label = ReadOnlyEdit();
    visits_label = ReadOnlyEdit();
    Name_label = ReadOnlyEdit();
    Email_label = ReadOnlyEdit();
    Question_memo = new QPlainTextEdit;
    Question_memo->setReadOnly(true);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("IP"), Ip_label);
    fields->addRow(QStringLiteral("Visits"), visits_label);
    fields->addRow(QStringLiteral("Name"), Name_label);
    fields->addRow(QStringLiteral("Email"), Email_label);
    fields->addRow(QStringLiteral("Question"), Question_memo);

    m_startChatButton = new QPushButton(QStringLiteral("Start chat"));
    m_startChatButton->setDefault(true);
    m_startChatButton->setAutoDefault(true);
    m_closeButton = new QPushButton(QStringLiteral("Close (15)"));
    m_closeButton->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_startChatButton);
    buttons->addStretch();
    buttons->addWidget(m_closeButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_headingLabel);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    resize(352, 232);

    // Both buttons end the dialog, which emits finished and so runs Finish. Any result other than
    // Yes or No is reported as Cancel there.
    connect(m_startChatButton, &QPushButton::clicked, this, [this] { done(Yes); });
    connect(m_closeButton, &QPushButton::clicked, this, [this] { done(No); });
    connect(this, &QDialog::finished, this, &TAcceptChatDialog::Finish);
    m_countdownTimer.setInterval(1000);
    connect(&m_countdownTimer, &QTimer::timeout, this, &TAcceptChatDialog::CountDownTick);
}

TAcceptChatDialog::~TAcceptChatDialog() = default;

int TAcceptChatDialog::Counter()
{
    // The counter is namespace-wide, so every instance reads and resets the same value.
    return g_counter;
}

void TAcceptChatDialog::Fill(const TAcceptChatRequest &r)
{
    m_sessionId = r.SessionId;
    // The text fields pass through FromCodePage; Visits is formatted as a number.
    Ip_label->setText(FromCodePage(r.Ip));
    visits_label->setText(QString::number(r.Visits));
    Name_label->setText(FromCodePage(r.Name));
    Email_label->setText(FromCodePage(r.Email));
    Question_memo->setPlainText(FromCodePage(r.Question));
}

void TAcceptChatDialog::Ask(const TAcceptChatRequest &request, TDone done)
{
    // Rejecting first finishes the earlier showing while m_done and m_sessionId still hold its
    // callback and session. The previous caller therefore gets Cancel or No with its own id before
    // Fill overwrites them.
    if (isVisible())
        reject();
    Fill(request);
    m_done = std::move(done);
    m_startChatButton->setFocus();
    // open() shows the dialog without blocking; raise and activateWindow bring it to the front.
    open();
    raise();
    activateWindow();
}

void TAcceptChatDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    g_counter = kCountFrom;
    m_closeButton->setText(QStringLiteral("Close (%1)").arg(kCountFrom));
    // A countdown left running by an earlier showing keeps its rhythm.
    if (!m_countdownTimer.isActive())
        m_countdownTimer.start();
}

// The label shows the value before decrementing. After a reset to 15, ticks display 15 down to 1,
// and the fifteenth tick brings the counter to 0 and declines.
void TAcceptChatDialog::CountDownTick()
{
    m_closeButton->setText(QStringLiteral("Close (%1)").arg(g_counter));
    --g_counter;
    // If the dialog is already hidden when the count runs out, the timer only stops.
    if (g_counter <= 0) {
        m_countdownTimer.stop();
        // No answer in time: the chat is not accepted.
        if (isVisible())
            reject();
    }
}

void TAcceptChatDialog::Finish(int result)
{
    // With no pending callback, for example a second finish without a new Ask, nothing is
    // reported.
    if (!m_done)
        return;
    // Taken out first: the callback may ask again.
    TDone done = std::move(m_done);
    // Explicitly emptied so the member is left without a callback.
    m_done = nullptr;
    const TAnswer answer = result == Yes ? Yes : result == No ? No : Cancel;
    // m_sessionId is the value stored by the most recent Fill.
    done(answer, m_sessionId);
}
