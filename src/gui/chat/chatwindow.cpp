// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/chat/chatwindow.h"

#include "chat/charsetclass.h"
#include "exchange/chatsender.h"
#include "gui/chat/chatwindows.h"
#include "gui/chat/phraselist.h"
#include "model/sessions.h"
#include "util/codepage.h"
#include "util/utils.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Each caption is both the form label and the key of its field in m_fields. The lookups below by
// "IP", "Country", "E-mail" and so on must use exactly these texts.
const char *const kFieldCaptions[] = {"IP",        "Country",  "Started on", "E-mail",
                                      "Came from", "Keywords", "First page"};

// The window icon: a speech bubble, filled orange while a new line waits (index 0).
QIcon ChatIcon(bool highlighted)
{
    // A transparent 32×32 canvas, so only the bubble shows.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    // A rounded body 28×20 at (2,3), then a tail from (8,22) down to (6,30) and back to (15,22).
    // simplified() merges tail and body into one outline, so the border is not drawn across their
    // join.
    bubble.addRoundedRect(QRectF(2, 3, 28, 20), 6, 6);
    bubble.moveTo(8, 22);
    bubble.lineTo(6, 30);
    bubble.lineTo(15, 22);
    painter.setPen(QPen(QColor(40, 70, 120), 2));
    // Orange marks a waiting line (m_icons[0]); light blue is the normal icon (m_icons[1]).
    painter.setBrush(highlighted ? QColor(255, 150, 30) : QColor(120, 170, 230));
    painter.drawPath(bubble.simplified());
    return QIcon(pixmap);
}

// A font of the desktop scaled to the relative size of the window's fonts (11 : 12).
QFont ScaledFont(const QFont &base, double factor)
{
    // A font set in points is scaled in points. A font set in pixels is rounded to the nearest
    // pixel: 11 px × 12/11 gives 12 px. When neither size is positive, the font is returned
    // unchanged.
    QFont font = base;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else if (font.pixelSize() > 0)
        font.setPixelSize(static_cast<int>(font.pixelSize() * factor + 0.5));
    return font;
}

// Turns the console's code-page bytes into a displayable QString.
QString Shown(const std::string &bytes)
{
    return FromCodePage(bytes);
}

} // namespace

// The window has no parent and is a top-level window. WA_DeleteOnClose destroys it when it is
// closed. It starts with the plain icon; the 500 ms timer alternates the icons while a line waits.
TChatWindow::TChatWindow(TChatWindows &host, std::string sessionId, const TCharSetList &charSets)
    : QWidget(nullptr, Qt::Window), m_host(host), m_charSets(charSets), m_data(std::move(sessionId))
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_icons = {ChatIcon(true), ChatIcon(false)};
    setWindowIcon(m_icons[1]);
    m_animateTimer.setInterval(500);
    connect(&m_animateTimer, &QTimer::timeout, this, [this] { AnimateTimerTimer(); });
    CreateControls();
    // The size is set before centring, so rect() already has its final size when the window is
    // moved to the centre of the primary screen.
    resize(638, 484);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TChatWindow::~TChatWindow() = default;

// The actions are created first, because CreateLeftPane puts them on tool buttons. The three panes
// create every widget that the event-filter loop and the tab order below use, so those two steps
// must come after the panes.
void TChatWindow::CreateControls()
{
    m_actSend = new QAction(tr("Send"), this);
    m_actSend->setToolTip(tr("Send message"));
    m_actCopy = new QAction(QStringLiteral("Copy"), this);
    m_actCopy->setToolTip(QStringLiteral("Copy chat trnscript to clipboard"));
    m_actTranscript = new QAction(QStringLiteral("Transcript"), this);
    m_actTranscript->setToolTip(QStringLiteral("Send chat transcript to visitor's mail"));
    m_actMail = new QAction(QStringLiteral("Mail"), this);
    m_actMail->setToolTip(QStringLiteral("Send mail"));
    connect(m_actSend, &QAction::triggered, this, [this] { actSendText(); });
    connect(m_actCopy, &QAction::triggered, this, [this] { actCopyTranscriptToClipboard(); });
    connect(m_actTranscript, &QAction::triggered, this, [this] { actSendTranscriptionToEmailByServer(); });
    connect(m_actMail, &QAction::triggered, this, [this] { actSendEmail(); });

    auto *panes = new QSplitter(Qt::Horizontal);
    panes->addWidget(CreateLeftPane());
    panes->addWidget(CreateRightPane());
    panes->setStretchFactor(0, 1);
    panes->setSizes({377, 261});

    // The earlier chats open in the window's lower half.
    m_outerSplitter = new QSplitter(Qt::Vertical);
    m_outerSplitter->addWidget(panes);
    m_outerSplitter->addWidget(CreateEarlierChatsPane());
    // The earlier-chats pane stays hidden until ShowEarlierChats shows it.
    m_earlierView->parentWidget()->hide();

    // Send starts disabled; UpdateSendEnabled enables it. Clicking it triggers m_actSend, so the
    // button and the action both run actSendText.
    m_send = new QPushButton(tr("Send"));
    m_send->setToolTip(m_actSend->toolTip());
    m_send->setEnabled(false);
    connect(m_send, &QPushButton::clicked, m_actSend, &QAction::trigger);
    m_close = new QPushButton(tr("Close"));
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(4, 2, 4, 2);
    bottom->addWidget(m_send);
    bottom->addStretch();
    bottom->addWidget(m_close);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(m_outerSplitter, 1);
    layout->addLayout(bottom);

    // The filter handles Ctrl+Enter in the message box and the focus changes that end the
    // new-message blinking (see eventFilter).
    for (QWidget *w :
         {static_cast<QWidget *>(m_send), static_cast<QWidget *>(m_close), static_cast<QWidget *>(cbCharset),
          static_cast<QWidget *>(m_phraseList), static_cast<QWidget *>(cannedphrases),
          static_cast<QWidget *>(m_addCanned), static_cast<QWidget *>(m_text)})
        w->installEventFilter(this);
    setTabOrder(m_text, m_send);
    setTabOrder(m_send, cannedphrases);
    setTabOrder(cannedphrases, m_addCanned);
    setTabOrder(m_addCanned, cbCharset);
    setTabOrder(cbCharset, m_earlierButton);
    setTabOrder(m_earlierButton, m_phraseList);
    setTabOrder(m_phraseList, m_close);
}

QWidget *TChatWindow::CreateLeftPane()
{
    // The model gets the chat data's rows, the character sets and a callback. Through the
    // callback, the host's server time offset is read whenever the model needs it, not fixed at
    // creation.
    m_model = new TPhraseListModel(
        m_data.Rows, m_charSets, [this] { return m_host.ServerTimeOffset(); }, this);
    m_model->SetShades(m_host.Shades());
    m_phraseList = new QListView;
    m_phraseList->setModel(m_model);
    m_phraseList->setItemDelegate(new TPhraseDelegate(m_phraseList));
    m_phraseList->setWordWrap(true);
    m_phraseList->setUniformItemSizes(false);
    m_phraseList->setResizeMode(QListView::Adjust);
    m_phraseList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_phraseList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Chat lines use a font 12/11 the size of the window's font.
    m_phraseList->setFont(ScaledFont(font(), 12.0 / 11.0));
    m_phraseList->setAccessibleName(QStringLiteral("Chat lines"));

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(1);
    // The tool buttons take text, tooltip and enabled state from the shared actions.
    for (QAction *action : {m_actCopy, m_actTranscript, m_actMail}) {
        auto *button = new QToolButton;
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setFixedHeight(23);
        buttons->addWidget(button);
    }
    m_typing = new QLabel;
    m_typing->setAlignment(Qt::AlignCenter);
    QFont bold = m_typing->font();
    bold.setBold(true);
    m_typing->setFont(bold);
    // The typing label takes all the width the three buttons leave.
    buttons->addWidget(m_typing, 1);

    m_text = new QPlainTextEdit;
    m_text->setFont(ScaledFont(font(), 12.0 / 11.0));
    m_text->setTabChangesFocus(true);
    m_text->setAccessibleName(QStringLiteral("Message"));
    // Every edit re-checks whether Send may be enabled.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] { UpdateSendEnabled(); });

    auto *canned = new QHBoxLayout;
    canned->setContentsMargins(0, 0, 0, 0);
    auto *cannedLabel = new QLabel(QStringLiteral("Canned response:"));
    cannedphrases = new QComboBox;
    cannedLabel->setBuddy(cannedphrases);
    cannedphrases->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // activated fires on every choice, even a repeated one. The chosen response is added at the
    // end of the current text instead of replacing it, so picking it twice inserts it twice.
    connect(cannedphrases, &QComboBox::activated, this, [this](int index) {
        m_text->moveCursor(QTextCursor::End);
        m_text->insertPlainText(cannedphrases->itemText(index));
    });
    m_addCanned = new QToolButton;
    m_addCanned->setText(QStringLiteral("+"));
    // Whether the setup can be shown is asked once, when the window is built.
    m_addCanned->setEnabled(m_host.CanShowCannedResponsesSetup());
    connect(m_addCanned, &QToolButton::clicked, this, [this] { m_host.ShowCannedResponsesSetup(); });
    canned->addWidget(cannedLabel);
    canned->addWidget(cannedphrases, 1);
    canned->addWidget(m_addCanned);

    auto *lower = new QWidget;
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(2);
    lowerLayout->addLayout(buttons);
    lowerLayout->addWidget(m_text, 1);
    lowerLayout->addLayout(canned);

    auto *split = new QSplitter(Qt::Vertical);
    split->addWidget(m_phraseList);
    split->addWidget(lower);
    split->setStretchFactor(0, 1);
    split->setSizes({255, 180});
    return split;
}

QWidget *TChatWindow::CreateRightPane()
{
    auto *pane = new QWidget;
    auto *form = new QFormLayout(pane);
    form->setContentsMargins(4, 2, 2, 2);
    // WrapAllRows puts each caption above its field, which suits the narrow right pane.
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setVerticalSpacing(2);
    for (const char *caption : kFieldCaptions) {
        auto *field = new QLineEdit;
        field->setReadOnly(true);
        field->setAccessibleName(QString::fromLatin1(caption));
        m_fields[QString::fromLatin1(caption)] = field;
        form->addRow(QString::fromLatin1(caption), field);
    }
    cbCharset = new QComboBox;
    // Items follow the order of m_charSets, so a combo index is the character-set index used by
    // the model and the host.
    for (int i = 0; i < m_charSets.GetCount(); ++i)
        cbCharset->addItem(Shown(m_charSets.GetCharset(i).GetName()));
    // A user's choice re-decodes the lines through the model and is stored by the host for this
    // session.
    connect(cbCharset, &QComboBox::activated, this, [this](int index) {
        m_model->SetCharSetIndex(index);
        m_host.SetCharSetIndex(m_data.SessionId, index);
    });
    form->addRow(QStringLiteral("Charset"), cbCharset);

    m_earlierCount = new QLabel(QStringLiteral("Earlier chats: 0"));
    m_earlierButton = new QPushButton(QStringLiteral("Earlier chats"));
    m_earlierButton->setEnabled(false);
    m_earlierButton->setToolTip(QStringLiteral("Show this visitor's earlier chats"));
    // The button toggles the pane. A visible pane is hidden. Otherwise the host's lookup runs, and
    // the pane appears only when ShowEarlierChats is called.
    connect(m_earlierButton, &QPushButton::clicked, this, [this] {
        QWidget *pane = m_earlierView->parentWidget();
        if (pane->isVisible()) {
            pane->hide();
            return;
        }
        m_host.LookupEarlierChats(*this, true);
    });
    form->addRow(m_earlierCount);
    form->addRow(m_earlierButton);
    return pane;
}

QWidget *TChatWindow::CreateEarlierChatsPane()
{
    auto *pane = new QWidget;
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 2, 0, 0);
    auto *title = new QLabel(QStringLiteral("Earlier chats of this visitor (read only)"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    // One top-level row per earlier chat, with its lines as children. NoEditTriggers keeps the
    // view read only.
    m_earlierView = new QTreeWidget;
    m_earlierView->setColumnCount(3);
    m_earlierView->setHeaderLabels(
        {QStringLiteral("Time"), QStringLiteral("Author"), QStringLiteral("Text")});
    m_earlierView->setWordWrap(true);
    m_earlierView->setUniformRowHeights(false);
    m_earlierView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_earlierView->setAccessibleName(QStringLiteral("Earlier chats"));
    layout->addWidget(title);
    layout->addWidget(m_earlierView, 1);
    return pane;
}

// Uses find, so an unknown caption returns nullptr and adds no entry. m_fields[] inserts one
// instead.
QLineEdit *TChatWindow::Field(const QString &caption) const
{
    const auto it = m_fields.find(caption);
    return it == m_fields.end() ? nullptr : it->second;
}

// ---- Filling and updating ------------------------------------------------------------------

void TChatWindow::Fill(const TChat &chat, const TSession *session, int charSetIndex,
                       const std::string &caption, const std::vector<std::string> &cannedPhrases)
{
    // Without a session, the visitor fields and canned responses keep their current contents.
    m_data.ChatId = chat.ChatId;
    if (session) {
        FillVisitorFields(*session);
        LoadCannedPhrases(cannedPhrases);
    }
    // setCurrentIndex does not emit activated, so the host is not told again about the index it
    // supplied.
    cbCharset->setCurrentIndex(charSetIndex);
    m_model->SetCharSetIndex(charSetIndex);
    QString title;
    // The caption is converted from the chosen character set to set 0. If the conversion throws,
    // the raw bytes are shown.
    try {
        title = Shown(m_charSets.ConvertEncoding(caption, charSetIndex, 0));
    } catch (const std::exception &) {
        title = Shown(caption);
    }
    setWindowTitle(title);
    // A finished chat gets no more input.
    m_text->setEnabled(!chat.IsFinished);
    // Only the exact text "1" means typing; anything else shows the waiting text.
    SetTyping(chat.VisitorTyping == "1");
    // UpdateFromChat returns the number of rows it added; AppendRows gives that number to the
    // model and scrolls.
    AppendRows(m_data.UpdateFromChat(chat));
    UpdateSendEnabled();
}

void TChatWindow::UpdateFromChat(const TChat &chat, const TSession *session,
                                 const std::vector<std::string> &cannedPhrases)
{
    // Unlike Fill, this title is shown without character-set conversion.
    setWindowTitle(Shown(chat.GetName()));
    // After the visitor was offline, the rows are rebuilt inside ReplaceRows, so the model resets
    // around the change to m_data.Rows.
    if (m_data.IsOffline)
        m_model->ReplaceRows([this, &chat] {
            m_data.Rejoin();
            m_data.UpdateFromChat(chat);
        });
    const int appended = m_data.UpdateFromChat(chat);
    // The enabled state follows the merged chat data, not the incoming chat alone.
    m_text->setEnabled(!m_data.IsFinished);
    if (session) {
        FillVisitorFields(*session);
        LoadCannedPhrases(cannedPhrases);
    }
    SetTyping(chat.VisitorTyping == "1");
    AppendRows(appended);
    UpdateSendEnabled();
}

void TChatWindow::SetOffline(const std::string &caption, const TChatSnapshot &chat)
{
    // With no session to read, the e-mail field is taken from the snapshot's data.
    const int appended = m_data.UpdateFromSnapshot(chat);
    setWindowTitle(Shown(caption));
    m_fields[QStringLiteral("E-mail")]->setText(Shown(m_data.Email));
    SetTyping(false);
    // This must follow SetTyping(false), which sets the waiting text and green. Both are
    // overwritten here with "left" in grey.
    m_typing->setText(QStringLiteral("Visitor has left"));
    SetTypingColour(QColor(128, 128, 128));
    m_text->setEnabled(false);
    AppendRows(appended);
    UpdateSendEnabled();
}

void TChatWindow::AddOwnRow(const TChatRow &row)
{
    // The operator's own line is added locally as exactly one row.
    m_data.AddRow(row);
    AppendRows(1);
}

void TChatWindow::FillVisitorFields(const TSession &session)
{
    const TVisitorFields fields = VisitorFieldsOf(session, nullptr, m_host.ServerTimeOffset());
    // The address is kept for VisitorKey; it is empty until a session has filled the fields.
    m_ip = fields.Ip;
    m_fields[QStringLiteral("IP")]->setText(Shown(fields.Ip));
    m_fields[QStringLiteral("Country")]->setText(Shown(fields.Country));
    m_fields[QStringLiteral("Started on")]->setText(
        QLocale().toString(fields.StartedOn.ToQDateTime(), QLocale::ShortFormat));
    // The e-mail comes from the session's chat when there is one, otherwise from the stored chat
    // data.
    m_fields[QStringLiteral("E-mail")]->setText(
        Shown(session.GetChat() ? session.GetChat()->Email : m_data.Email));
    m_fields[QStringLiteral("Came from")]->setText(Shown(fields.CameFrom));
    m_fields[QStringLiteral("Keywords")]->setText(Shown(fields.Keywords));
    // An empty first page leaves the value shown before.
    if (!fields.FirstPage.empty())
        m_fields[QStringLiteral("First page")]->setText(Shown(fields.FirstPage));
    // The cursor goes to the start, so a long address shows its beginning, not its end.
    for (QLineEdit *field : {m_fields[QStringLiteral("Came from")], m_fields[QStringLiteral("First page")]})
        field->setCursorPosition(0);
}

void TChatWindow::LoadCannedPhrases(const std::vector<std::string> &phrases)
{
    QStringList items;
    for (const std::string &phrase : phrases)
        items << Shown(phrase);
    QStringList current;
    for (int i = 0; i < cannedphrases->count(); ++i)
        current << cannedphrases->itemText(i);
    if (items == current)
        return;
    cannedphrases->clear();
    cannedphrases->addItems(items);
}

void TChatWindow::SetTyping(bool typing)
{
    // Red while the visitor types; dark green while the reply is awaited.
    m_typing->setText(typing ? QStringLiteral("Visitor is typing now...")
                             : QStringLiteral("Visitor is waiting for your reply"));
    SetTypingColour(typing ? Qt::red : Qt::darkGreen);
}

void TChatWindow::SetTypingColour(const QColor &colour)
{
    // The palette, not a style sheet: this runs with every poll of a running chat.
    QPalette colours = m_typing->palette();
    colours.setColor(QPalette::WindowText, colour);
    m_typing->setPalette(colours);
}

void TChatWindow::AppendRows(int count)
{
    // Zero or negative counts change nothing and do not scroll.
    if (count <= 0)
        return;
    m_model->RowsAppended(count);
    GotoEnd();
}

void TChatWindow::GotoEnd()
{
    ++m_gotoEndCount;
    // The last row is centred rather than put at the bottom edge; an empty list is not scrolled.
    if (m_model->rowCount() > 0)
        m_phraseList->scrollTo(m_model->index(m_model->rowCount() - 1), QAbstractItemView::PositionAtCenter);
}

void TChatWindow::UpdateSendEnabled()
{
    // m_data.CanSend decides, given whether the box holds text. Ctrl+Enter calls actSendText
    // directly, so that function repeats its own checks.
    m_send->setEnabled(m_data.CanSend(!m_text->toPlainText().isEmpty()));
    m_actSend->setEnabled(m_send->isEnabled());
}

bool TChatWindow::IsInputNonEmpty() const
{
    return !m_text->toPlainText().isEmpty();
}

int TChatWindow::CharSetIndex() const
{
    // The model holds the current character-set index.
    return m_model->CharSetIndex();
}

TVisitorKey TChatWindow::VisitorKey() const
{
    // Combines the visitor's address from the last FillVisitorFields with the chat data's session
    // and chat ids.
    return TVisitorKey{m_ip, m_data.SessionId, m_data.ChatId};
}

// ---- Commands ---------------------------------------------------------------------------

std::vector<std::string> TChatWindow::DisplayedLines() const
{
    // The lines as the box shows them: a long line the box wraps counts as several.
    std::vector<std::string> lines;
    for (QTextBlock block = m_text->document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        const QTextLayout *layout = block.layout();
        // A block without a layout, or laid out on one line, is taken whole; an empty block gives
        // an empty line.
        if (!layout || layout->lineCount() <= 1) {
            lines.push_back(ToCodePage(text));
            continue;
        }
        // A wrapped block is split at the box's current wrap points. A paragraph shown on three
        // lines gives three entries, so the result depends on the box's width.
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines.push_back(ToCodePage(QStringView(text).mid(line.textStart(), line.textLength())));
        }
    }
    return lines;
}

void TChatWindow::actSendText()
{
    // The text is kept as typed, so RestoreInput can put it back unchanged.
    const QString typed = m_text->toPlainText();
    // Blank input, a finished chat and an offline visitor all leave the text in the box and send
    // nothing.
    if (IsPhraseInputBlank(ToCodePage(typed)) || m_data.IsFinished || m_data.IsOffline)
        return;
    std::string phrase;
    try {
        phrase = BuildPhrase(DisplayedLines(), m_charSets, CharSetIndex());
    } catch (const std::exception &) {
        // No character set of the chosen index: the text stays where it is.
        OpenSendErrorDialog(this);
        return;
    }
    // The host's ticket keys the typed text in m_pending. The box is cleared at once, and only
    // RestoreInput with that ticket brings the text back.
    const uint64_t ticket = m_host.SayPhrase(*this, phrase);
    m_pending[ticket] = typed;
    m_text->clear();
}

void TChatWindow::RestoreInput(const std::vector<uint64_t> &tickets)
{
    // Texts are collected in ticket order and removed from m_pending. Tickets without a pending
    // text, including repeats, are skipped.
    QStringList texts;
    for (const uint64_t ticket : tickets) {
        const auto it = m_pending.find(ticket);
        if (it == m_pending.end())
            continue;
        texts << it->second;
        m_pending.erase(it);
    }
    if (texts.isEmpty())
        return;
    // Text typed since sending stays last. For tickets with "hi" and "bye" and a box holding "x",
    // the result is "hi\nbye\nx".
    const QString typedSince = m_text->toPlainText();
    if (!typedSince.isEmpty())
        texts << typedSince;
    m_text->setPlainText(texts.join(QLatin1Char('\n')));
    m_text->moveCursor(QTextCursor::End);
}

void TChatWindow::actSendTranscriptionToEmailByServer()
{
    m_host.SendTranscript(*this);
}

void TChatWindow::actSendEmail()
{
    // The address comes from the read-only field; an empty field opens nothing.
    const std::string email = ToCodePage(m_fields[QStringLiteral("E-mail")]->text());
    if (email.empty())
        return;
    // With no handler installed, OpenUrl does nothing and reports nothing.
    OpenUrl(MailtoUrl(m_data.VisitorName, email));
}

void TChatWindow::actCopyTranscriptToClipboard()
{
    // The transcript's code-page bytes are converted before they go to the clipboard.
    QGuiApplication::clipboard()->setText(Shown(m_data.TranscriptText()));
}

// ---- Earlier chats ----------------------------------------------------------------------

void TChatWindow::SetEarlierChatsCount(int count)
{
    m_earlierCount->setText(QStringLiteral("Earlier chats: %1").arg(count));
    // The button can open earlier chats only when there is at least one.
    m_earlierButton->setEnabled(count > 0);
}

void TChatWindow::ShowEarlierChats(const std::vector<TEarlierChat> &chats)
{
    // A new list replaces the old one.
    m_earlierView->clear();
    for (const TEarlierChat &chat : chats) {
        // Time stamps are read with the server offset. An unreadable date or time half is skipped,
        // as TimeStampToDateTime does.
        const QString started =
            QLocale().toString(TimeStampToDateTime(chat.TimeStamp, m_host.ServerTimeOffset()).ToQDateTime(),
                               QLocale::ShortFormat);
        // Head row: start time, chat name and the number of lines, such as "12 lines".
        auto *head = new QTreeWidgetItem(m_earlierView, {started, Shown(chat.ChatName),
                                                         QStringLiteral("%1 lines").arg(chat.Lines.size())});
        for (const TDbPhraseRow &line : chat.Lines) {
            const QString time = QLocale().toString(
                TimeStampToDateTime(line.TimeStamp, m_host.ServerTimeOffset()).ToQDateTime(),
                QLocale::ShortFormat);
            new QTreeWidgetItem(head, {time, Shown(line.Author), Shown(line.Phrase)});
        }
    }
    // Only the first chat is opened out.
    if (m_earlierView->topLevelItemCount() > 0)
        m_earlierView->topLevelItem(0)->setExpanded(true);
    m_earlierView->resizeColumnToContents(0);
    m_earlierView->resizeColumnToContents(1);
    m_earlierView->parentWidget()->show();
    // The pane is shown, and the window height is split evenly between the chat and the earlier
    // chats: 484 gives 242 and 242.
    m_outerSplitter->setSizes({height() / 2, height() / 2});
}

// ---- New-message state and focus ------------------------------------------------------------

void TChatWindow::SetIsNewMessageReceived(bool received)
{
    // The timer follows the argument. If UpdateFormIcon has already cleared the flag because the
    // window is in front, the first tick 500 ms later sets the plain icon and stops the timer.
    m_newMessage = received;
    UpdateFormIcon();
    if (received)
        m_animateTimer.start();
    else
        m_animateTimer.stop();
}

void TChatWindow::UpdateFormIcon()
{
    // A line waits only for a window the operator is not looking at.
    m_newMessage = m_newMessage && (!isActiveWindow() || isMinimized());
    // With nothing waiting, the plain icon is used.
    if (!m_newMessage)
        m_iconIndex = 1;
    // The timer is started or stopped only when it is out of step with the flag.
    if (m_newMessage != m_animateTimer.isActive()) {
        if (m_newMessage)
            m_animateTimer.start();
        else
            m_animateTimer.stop();
    }
    setWindowIcon(m_icons[static_cast<size_t>(m_iconIndex)]);
    update();
}

void TChatWindow::AnimateTimerTimer()
{
    // While a line waits, the index alternates 1, 0, 1… every 500 ms, so the icon blinks with a
    // one-second period. Otherwise it stays plain.
    m_iconIndex = m_newMessage ? 1 - m_iconIndex : 1;
    UpdateFormIcon();
}

bool TChatWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl with Return or with keypad Enter sends. The event is consumed, so no line break is
    // inserted; a plain Enter still inserts one.
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ControlModifier)) {
            actSendText();
            return true;
        }
    }
    // Focus on the message box only stops the blinking and leaves the flag set. Focus on any other
    // watched widget, or leaving the message box, clears the waiting state.
    if (event->type() == QEvent::FocusIn) {
        if (watched == m_text)
            m_animateTimer.stop();
        else
            SetIsNewMessageReceived(false);
    } else if (event->type() == QEvent::FocusOut && watched == m_text) {
        SetIsNewMessageReceived(false);
    }
    return QWidget::eventFilter(watched, event);
}

void TChatWindow::changeEvent(QEvent *event)
{
    // The first activation, when the window first appears, keeps a waiting line; later activations
    // clear it. Every activation moves focus to Close.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (m_wasActivated)
            SetIsNewMessageReceived(false);
        m_wasActivated = true;
        m_close->setFocus(Qt::ActiveWindowFocusReason);
    } else if (event->type() == QEvent::WindowStateChange) {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        // Restoring the window from minimized clears the waiting state.
        if ((change->oldState() & Qt::WindowMinimized) && !isMinimized())
            SetIsNewMessageReceived(false);
    }
    QWidget::changeEvent(event);
}
