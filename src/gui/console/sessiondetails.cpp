// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/sessiondetails.h"

#include "model/sessions.h"
#include "util/codepage.h"
#include "util/utils.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The details panel is held at this height; the constructor gives any spare height to the empty
// grid row 4 below the four field rows.
constexpr int kDetailsHeight = 122;
// Starting width of the actions panel only; its minimum stays 200, so the surrounding layout may
// shrink it.
constexpr int kActionsWidth = 410;

// Gives the button its shortcut and a tooltip that ends with that shortcut in the platform's
// native text, such as "Invite the visitor to a chat (Alt+I)".
QPushButton *ActionButton(const QString &text, const QKeySequence &key, const QString &what, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setShortcut(key);
    button->setToolTip(what + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) +
                       QStringLiteral(")"));
    return button;
}

} // namespace

// ---- Links ---------------------------------------------------------------------------------

TUrlLabel::TUrlLabel(QWidget *parent) : QLabel(parent)
{
    // Only WindowText is changed on a copy of the inherited palette, so the text turns blue and
    // every other role keeps its colour.
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 0xcc));
    setPalette(blue);
    // Plain text shows a page address or referrer literally, so markup inside it is never rendered
    // as rich text.
    setTextFormat(Qt::PlainText);
}

void TUrlLabel::enterEvent(QEnterEvent *event)
{
    // The font is copied, underlined and set back; leaveEvent undoes the same flag, so the
    // underline lasts only while the mouse is over the label.
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
    QLabel::enterEvent(event);
}

void TUrlLabel::leaveEvent(QEvent *event)
{
    QFont plain = font();
    plain.setUnderline(false);
    setFont(plain);
    // Drops the hand cursor set on enter, so the label falls back to the cursor of its parent.
    unsetCursor();
    QLabel::leaveEvent(event);
}

void TUrlLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left-button release on a non-empty field opens the address; a field cleared for no
    // session does nothing. The event still reaches QLabel afterwards.
    if (event->button() == Qt::LeftButton && !text().isEmpty())
        OpenUrl(text());
    QLabel::mouseReleaseEvent(event);
}

// ---- Details -------------------------------------------------------------------------------

TSessionDetailsPanel::TSessionDetailsPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SessionDetails"));
    setFixedHeight(kDetailsHeight);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setVerticalSpacing(2);
    grid->setHorizontalSpacing(8);
    // Puts the bold caption in grid column 2 * column and the value in the next one, so logical
    // column 0 uses grid columns 0 and 1, and column 1 uses 2 and 3.
    auto add = [this, grid](QLabel *field, const char *caption, int row, int column) {
        // Adds mouse selection to the existing flags so the operator can copy a value.
        field->setTextInteractionFlags(field->textInteractionFlags() | Qt::TextSelectableByMouse);
        field->setMinimumWidth(40);
        // An ignored horizontal policy lets a long URL or user agent be cut off instead of
        // widening the panel; 40 pixels stay visible.
        field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *label = new QLabel(QString::fromLatin1(caption), this);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        grid->addWidget(label, row, column * 2);
        grid->addWidget(field, row, column * 2 + 1);
    };
    // The left column holds the three plain fields in rows 0 to 2; the four links fill rows 0 to 3
    // on the right.
    add(sessionip = new QLabel(this), "IP", 0, 0);
    add(startedat = new QLabel(this), "Started", 1, 0);
    add(stUserAgent = new QLabel(this), "User Agent", 2, 0);
    add(currentpage = new TUrlLabel(this), "Current page", 0, 1);
    add(entryurl = new TUrlLabel(this), "Entry page", 1, 1);
    add(referrer = new TUrlLabel(this), "Referrer", 2, 1);
    add(firstrefer = new TUrlLabel(this), "First refer", 3, 1);
    // Spare width goes to the value columns 1 and 3 in the ratio 2:3, so the links get three
    // fifths of it.
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 3);
    grid->setRowStretch(4, 1);
}

void TSessionDetailsPanel::FillSessionFields(const TSession *session, int32_t serverTimeOffset)
{
    if (!session) {
        // The casts give the braced list one element type, QLabel *, which it needs because the
        // fields mix QLabel and TUrlLabel pointers.
        for (QLabel *field :
             {sessionip, startedat, static_cast<QLabel *>(currentpage), static_cast<QLabel *>(entryurl),
              static_cast<QLabel *>(referrer), static_cast<QLabel *>(firstrefer), stUserAgent})
            field->clear();
        return;
    }
    sessionip->setText(FromCodePage(session->Ip));
    // The start goes to a timestamp with offset 0 and comes back with serverTimeOffset, which per
    // the header moves it from the server's clock to the local one.
    const QDateTime started =
        TimeStampToDateTime(DateTimeToTimeStamp(session->StartTime, 0), serverTimeOffset).ToQDateTime();
    const QLocale locale;
    // Date in the locale's short format, time always 24-hour, e.g. a start at 2:05:09 pm ends in
    // "14:05:09".
    startedat->setText(locale.toString(started.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                       started.time().toString(QStringLiteral("HH:mm:ss")));
    // Without visited pages the URL getters are not called and the two page fields show
    // placeholders.
    const bool hasPages = session->GetVisitedPagesCount() > 0;
    currentpage->setText(hasPages ? FromCodePage(session->GetLastVisitedPageUrl())
                                  : QStringLiteral("No page"));
    entryurl->setText(hasPages ? FromCodePage(session->GetFirstVisitedPageUrl()) : QStringLiteral("Unknown"));
    referrer->setText(FromCodePage(session->SessionRefer));
    firstrefer->setText(FromCodePage(session->FirstRefer));
    stUserAgent->setText(FromCodePage(session->UserAgent));
}

// ---- Actions -------------------------------------------------------------------------------

TSessionActionsPanel::TSessionActionsPanel(QWidget *parent) : QGroupBox(QStringLiteral("Actions"), parent)
{
    setObjectName(QStringLiteral("GrBox"));
    setMinimumWidth(200);
    // Keeps the current height and sets only the starting width.
    resize(kActionsWidth, height());
    auto *column = new QVBoxLayout(this);

    column->addWidget(new QLabel(QStringLiteral("Push HTML page to visitor"), this));
    PushUrlPage = new QLineEdit(this);
    PushUrlsCombo = new QComboBox(this);
    btnPushUrl = ActionButton(QStringLiteral("Push!"), QKeySequence(Qt::ALT | Qt::Key_P),
                              QStringLiteral("Open the page in the visitor's browser"), this);
    column->addWidget(PushUrlPage);
    auto *pushRow = new QHBoxLayout;
    pushRow->addWidget(PushUrlsCombo, 1);
    pushRow->addWidget(btnPushUrl);
    column->addLayout(pushRow);

    InviteTextLabel = new QLabel(QStringLiteral("Chat invition text"), this);
    RequestText = new QPlainTextEdit(this);
    // Caps the invitation editor at 70 pixels; the request question below gets the same cap.
    RequestText->setMaximumHeight(70);
    btnInviteForChat = ActionButton(QStringLiteral("Invite!"), QKeySequence(Qt::ALT | Qt::Key_I),
                                    QStringLiteral("Invite the visitor to a chat"), this);
    column->addWidget(InviteTextLabel);
    column->addWidget(RequestText);
    column->addWidget(btnInviteForChat, 0, Qt::AlignRight);

    auto *form = new QFormLayout;
    RequestChatName = new QLineEdit(this);
    RequestChatEmail = new QLineEdit(this);
    RequestChatQuestion = new QPlainTextEdit(this);
    RequestChatQuestion->setMaximumHeight(70);
    // The request fields only show the visitor's request; EnableActions fills them.
    for (QLineEdit *edit : {RequestChatName, RequestChatEmail})
        edit->setReadOnly(true);
    RequestChatQuestion->setReadOnly(true);
    form->addRow(QStringLiteral("Chat name"), RequestChatName);
    form->addRow(QStringLiteral("Chat email"), RequestChatEmail);
    column->addLayout(form);
    column->addWidget(RequestChatQuestion);
    btnAcceptChat = ActionButton(QStringLiteral("Accept a chat"), QKeySequence(Qt::ALT | Qt::Key_A),
                                 QStringLiteral("Accept the visitor's chat request"), this);
    column->addWidget(btnAcceptChat, 0, Qt::AlignRight);
    column->addStretch(1);

    // activated fires on the operator's choice only; the preset is copied into the edit, where it
    // can still be changed before Push.
    connect(PushUrlsCombo, &QComboBox::activated, this,
            [this](int i) { PushUrlPage->setText(PushUrlsCombo->itemText(i)); });
    // Each signal sends m_sessionId as EnableActions last set it; the panel runs no command
    // itself.
    connect(btnPushUrl, &QPushButton::clicked, this,
            [this] { Q_EMIT PushRequested(m_sessionId, PushUrlPage->text()); });
    connect(btnInviteForChat, &QPushButton::clicked, this,
            [this] { Q_EMIT InviteRequested(m_sessionId, RequestText->toPlainText()); });
    connect(btnAcceptChat, &QPushButton::clicked, this, [this] { Q_EMIT AcceptRequested(m_sessionId); });
    // Starts with no session: every control disabled and the request fields empty.
    EnableActions(nullptr);
}

void TSessionActionsPanel::SetPushUrls(const QStringList &urls)
{
    PushUrlsCombo->clear();
    PushUrlsCombo->addItems(urls);
    // Index -1 shows no preset as chosen; the push address edit is left as it is.
    PushUrlsCombo->setCurrentIndex(-1);
}

void TSessionActionsPanel::SetRequestText(const QString &text)
{
    RequestText->setPlainText(text);
}

void TSessionActionsPanel::EnableActions(const TSession *session)
{
    // An empty id goes with no session; the buttons that send it are disabled then.
    m_sessionId = session ? FromCodePage(session->SessionId) : QString();
    const bool present = session != nullptr;
    // The push address is cleared only when there is no session; switching between sessions keeps
    // the typed address.
    if (!present)
        PushUrlPage->clear();
    for (QWidget *control : std::initializer_list<QWidget *>{PushUrlPage, PushUrlsCombo, btnPushUrl,
                                                             btnInviteForChat, RequestText, InviteTextLabel})
        control->setEnabled(present);

    const TRequest *request = present ? session->GetRequest() : nullptr;
    // A request counts as open only when it exists and its RequestId is not 0; otherwise the name,
    // email and question are emptied.
    const bool open = request && request->RequestId != 0;
    RequestChatName->setText(open ? FromCodePage(request->Name) : QString());
    RequestChatEmail->setText(open ? FromCodePage(request->Email) : QString());
    RequestChatQuestion->setPlainText(open ? FromCodePage(request->Question) : QString());
    // Accept depends only on an open request, apart from the push and invite controls enabled
    // above.
    for (QWidget *control : std::initializer_list<QWidget *>{RequestChatName, RequestChatEmail,
                                                             RequestChatQuestion, btnAcceptChat})
        control->setEnabled(open);
}
