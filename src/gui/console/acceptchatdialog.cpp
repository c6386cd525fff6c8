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
constexpr int kCountFrom = 15;

QLineEdit *ReadOnlyEdit()
{
    auto *edit = new QLineEdit;
    edit->setReadOnly(true);
    return edit;
}

} // namespace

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

TAcceptChatDialog::TAcceptChatDialog(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TAcceptChatDialog"));
    setWindowTitle(QStringLiteral("Acceptchat"));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Accept/Decline chat"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setMinimumHeight(25);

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

    Button1 = new QPushButton(QStringLiteral("Start chat"));
    Button1->setDefault(true);
    Button1->setAutoDefault(true);
    Button2 = new QPushButton(QStringLiteral("Close (15)"));
    Button2->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addStretch();
    buttons->addWidget(Button2);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    resize(352, 232);

    connect(Button1, &QPushButton::clicked, this, [this] { done(Yes); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(No); });
    connect(this, &QDialog::finished, this, &TAcceptChatDialog::Finish);
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &TAcceptChatDialog::Timer1Timer);
}

TAcceptChatDialog::~TAcceptChatDialog() = default;

int TAcceptChatDialog::Counter()
{
    return g_counter;
}

void TAcceptChatDialog::Fill(const TAcceptChatRequest &r)
{
    m_sessionId = r.SessionId;
    Ip_label->setText(FromCodePage(r.Ip));
    visits_label->setText(QString::number(r.Visits));
    Name_label->setText(FromCodePage(r.Name));
    Email_label->setText(FromCodePage(r.Email));
    Question_memo->setPlainText(FromCodePage(r.Question));
}

void TAcceptChatDialog::Ask(const TAcceptChatRequest &request, TDone done)
{
    if (isVisible())
        reject();
    Fill(request);
    m_done = std::move(done);
    Button1->setFocus();
    open();
    raise();
    activateWindow();
}

void TAcceptChatDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    g_counter = kCountFrom;
    Button2->setText(QStringLiteral("Close (%1)").arg(kCountFrom));
    // A countdown left running by an earlier showing keeps its rhythm.
    if (!Timer1.isActive())
        Timer1.start();
}

void TAcceptChatDialog::Timer1Timer()
{
    Button2->setText(QStringLiteral("Close (%1)").arg(g_counter));
    --g_counter;
    if (g_counter <= 0) {
        Timer1.stop();
        // No answer in time: the chat is not accepted.
        if (isVisible())
            reject();
    }
}

void TAcceptChatDialog::Finish(int result)
{
    if (!m_done)
        return;
    // Taken out first: the callback may ask again.
    TDone done = std::move(m_done);
    m_done = nullptr;
    const TAnswer answer = result == Yes ? Yes : result == No ? No : Cancel;
    done(answer, m_sessionId);
}
