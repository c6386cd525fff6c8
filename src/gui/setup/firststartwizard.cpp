// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/setup/firststartwizard.h"

#include "gui/console/modalquestions.h"
#include "gui/console/productinfo.h"
#include "storage/settings.h"
#include "storage/setupchecks.h"
#include "util/codepage.h"
#include "util/utils.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const char *const kWelcomeText =
    "Convowick allows you provide live help and live customer \r\npre-sales support in real-time directly "
    "from "
    "your website. Using \r\nConvowick, visitors can engage in online dialog with the \r\nOnline operator "
    "and the "
    "operator also can communicate with any\r\nvisitor in automatic and manual modes.";

QString Qs(const std::string &bytes)
{
    return FromCodePage(bytes);
}

std::string Bytes(const QLineEdit *edit)
{
    return ToCodePage(edit->text());
}

QLineEdit *MaskedEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

// Both pages are built before the fill-in below, because editServer and the other edit pointers
// stay null until CreateAccountPage has run. The Qt::Tool flag gives the dialog a tool window.
TFirstStartWizard::TFirstStartWizard(TSettings &settings, TModalQuestions &questions, QWidget *parent)
    : QDialog(parent, Qt::Tool), m_settings(settings), m_questions(questions)
{
    setWindowTitle(QStringLiteral("Guestlens first start"));
    setObjectName(QStringLiteral("FirstStartWizard"));

    // The order of addWidget sets the page indexes: 0 is the welcome page and 1 is the account
    // page. With a count of 2, IsLastPageSelected is true only on index 1.
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(CreateWelcomePage());
    m_pages->addWidget(CreateAccountPage());

    btnQuit = new QPushButton(QStringLiteral("Quit"), this);
    btnPrev = new QPushButton(QStringLiteral("< Back"), this);
    btnNextOrFinish = new QPushButton(QStringLiteral("Next >"), this);
    // As the default button, Next or Finish answers Enter. On the account page, Enter only
    // finishes once editControlsChange has enabled the button.
    btnNextOrFinish->setDefault(true);
    btnNextOrFinish->setAutoDefault(true);
    // Quit goes straight to reject without saving anything, so nothing typed in the wizard reaches
    // the settings.
    connect(btnQuit, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnPrev, &QPushButton::clicked, this, &TFirstStartWizard::btnPrevClick);
    connect(btnNextOrFinish, &QPushButton::clicked, this, &TFirstStartWizard::btnNextOrFinishClick);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnQuit);
    buttons->addStretch(1);
    buttons->addWidget(btnPrev);
    buttons->addWidget(btnNextOrFinish);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);

    // The stored values, so that a second start shows what was typed before.
    editServer->setText(Qs(m_settings.GetServerName()));
    editLogin->setText(Qs(m_settings.GetOperatorLogin()));
    editPassword->setText(Qs(m_settings.GetOperatorPassword()));
    // The confirmation starts as a copy of the stored password. A stored account therefore passes
    // the match check without being typed again.
    editConfirm->setText(editPassword->text());
    editProxyServer->setText(Qs(m_settings.ProxyServer));
    editProxyPort->setText(Qs(m_settings.ProxyPort));
    editProxyUser->setText(Qs(m_settings.ProxyUserName));
    editProxyPassword->setText(Qs(m_settings.ProxyPassword));
    // The box starts unchecked: the stored proxy shows, disabled, and counts as typed.
    for (QLineEdit *edit : {editProxyServer, editProxyPort, editProxyUser, editProxyPassword})
        edit->setEnabled(false);

    // These connections are made after the fill-in, so the setText calls above do not run
    // editControlsChange. The button's first state comes from the PagesChanged call below instead.
    for (QLineEdit *edit : {editServer, editLogin, editPassword, editConfirm, editProxyServer, editProxyPort,
                            editProxyUser, editProxyPassword})
        connect(edit, &QLineEdit::textChanged, this, &TFirstStartWizard::editControlsChange);
    connect(m_pages, &QStackedWidget::currentChanged, this, &TFirstStartWizard::PagesChanged);
    // The stack is already on page 0, so this emits no currentChanged. The direct PagesChanged
    // call is what sets the first page's buttons.
    m_pages->setCurrentIndex(0);
    PagesChanged();
}

QWidget *TFirstStartWizard::CreateWelcomePage()
{
    auto *page = new QWidget(this);
    auto *group = new QGroupBox(page);
    auto *heading = new QLabel(QStringLiteral("Welcome to Convowick!"), group);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    heading->setFont(bold);
    heading->setAlignment(Qt::AlignCenter);
    auto *picture = new QLabel(group);
    picture->setPixmap(QIcon(QStringLiteral(":/icons/convowick.svg")).pixmap(64, 64));
    picture->setAlignment(Qt::AlignCenter);
    auto *slogan = new QLabel(
        QStringLiteral("Online website visitors monitoring solution triples conversion rate."), group);
    QFont sloganFont = slogan->font();
    sloganFont.setBold(true);
    slogan->setFont(sloganFont);
    // The text keeps its own line breaks; the CR of each CR LF is not shown.
    auto *text = new QLabel(QString::fromLatin1(kWelcomeText).remove(QLatin1Char('\r')), group);
    auto *contact = new QLabel(
        QStringLiteral("Please, feel free to contact our support team for any question and proposal"), group);
    contact->setWordWrap(true);
    auto *link = new QLabel(group);
    link->setObjectName(QStringLiteral("HomePageLink"));
    link->setText(QStringLiteral("<a href=\"%1\" style=\"color:navy\">Visit Convowick home page</a>")
                      .arg(ProductHomePage()));
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &QLabel::linkActivated, this, [](const QString &url) { OpenUrl(url); });
    // QLabel sends linkHovered with an empty URL when the mouse leaves the link. The lambda uses
    // that empty URL to switch back to navy.
    connect(link, &QLabel::linkHovered, link, [link](const QString &url) {
        // Blue under the mouse, navy otherwise.
        link->setText(
            QStringLiteral("<a href=\"%1\" style=\"color:%2\">Visit Convowick home page</a>")
                .arg(ProductHomePage(), url.isEmpty() ? QStringLiteral("navy") : QStringLiteral("blue")));
    });

    auto *inner = new QVBoxLayout(group);
    inner->addWidget(heading);
    inner->addWidget(picture);
    inner->addWidget(slogan);
    inner->addWidget(text);
    inner->addSpacing(8);
    inner->addWidget(contact);
    inner->addWidget(link, 0, Qt::AlignCenter);
    inner->addStretch(1);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);
    return page;
}

QWidget *TFirstStartWizard::CreateAccountPage()
{
    auto *page = new QWidget(this);
    auto *account = new QGroupBox(QStringLiteral("Account settings"), page);
    editServer = new QLineEdit(account);
    editLogin = new QLineEdit(account);
    editPassword = MaskedEdit(account);
    editConfirm = MaskedEdit(account);
    auto *note = new QLabel(
        QStringLiteral("Enter a path to Guestlens system at your website (without http://)"), account);
    note->setWordWrap(true);
    // The hint is disabled only so it draws greyed out beside the login field. It takes no input.
    auto *example = new QLabel(QStringLiteral("example: John"), account);
    example->setEnabled(false);
    auto *loginRow = new QHBoxLayout;
    loginRow->addWidget(editLogin, 1);
    loginRow->addWidget(example);
    auto *accountForm = new QFormLayout(account);
    accountForm->addRow(note);
    accountForm->addRow(QStringLiteral("Full path to system"), editServer);
    accountForm->addRow(QStringLiteral("Operator Login"), loginRow);
    accountForm->addRow(QStringLiteral("Password"), editPassword);
    accountForm->addRow(QStringLiteral("Confirm password"), editConfirm);

    auto *network = new QGroupBox(QStringLiteral("Network"), page);
    // The box starts unchecked, so the stored proxy values show greyed out. The first time it is
    // checked and then unchecked, CheckProxyClick clears them.
    CheckProxy = new QCheckBox(QStringLiteral("I need use proxy to connect to internet"), network);
    editProxyServer = new QLineEdit(network);
    editProxyPort = new QLineEdit(network);
    editProxyUser = new QLineEdit(network);
    editProxyPassword = MaskedEdit(network);
    connect(CheckProxy, &QCheckBox::toggled, this, &TFirstStartWizard::CheckProxyClick);
    auto *networkForm = new QFormLayout(network);
    networkForm->addRow(CheckProxy);
    networkForm->addRow(QStringLiteral("Proxy server"), editProxyServer);
    networkForm->addRow(QStringLiteral("Proxy port"), editProxyPort);
    networkForm->addRow(QStringLiteral("Proxy User"), editProxyUser);
    networkForm->addRow(QStringLiteral("Password"), editProxyPassword);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(account);
    layout->addWidget(network);
    layout->addStretch(1);
    return page;
}

int TFirstStartWizard::PageIndex() const
{
    return m_pages->currentIndex();
}

bool TFirstStartWizard::IsFirstPageSelected() const
{
    return m_pages->currentIndex() == 0;
}

// With two pages, index 1 gives 1 + 1 == 2, so this is true on the account page and false on the
// welcome page.
bool TFirstStartWizard::IsLastPageSelected() const
{
    return m_pages->currentIndex() + 1 == m_pages->count();
}

// On the last page this does nothing. Otherwise the index change emits currentChanged, and
// PagesChanged updates the buttons.
void TFirstStartWizard::SelectNextPage()
{
    if (!IsLastPageSelected())
        m_pages->setCurrentIndex(m_pages->currentIndex() + 1);
}

void TFirstStartWizard::SelectPrevPage()
{
    if (!IsFirstPageSelected())
        m_pages->setCurrentIndex(m_pages->currentIndex() - 1);
}

// Back is both hidden and disabled on page 0. On the last page the button reads Finish in bold,
// focus moves to the server field, and the account check decides whether the button is enabled. On
// earlier pages it is always enabled.
void TFirstStartWizard::PagesChanged()
{
    btnPrev->setVisible(!IsFirstPageSelected());
    btnPrev->setEnabled(!IsFirstPageSelected());
    QFont font = btnNextOrFinish->font();
    if (IsLastPageSelected()) {
        btnNextOrFinish->setText(QStringLiteral("Finish"));
        font.setBold(true);
        btnNextOrFinish->setFont(font);
        editServer->setFocus();
        editControlsChange();
    } else {
        btnNextOrFinish->setText(QStringLiteral("Next >"));
        font.setBold(false);
        btnNextOrFinish->setFont(font);
        btnNextOrFinish->setEnabled(true);
    }
}

// Every edit, including the proxy ones, calls this method, but only the four account fields feed
// IsAccountEntryComplete. Proxy text never changes whether Finish is enabled.
void TFirstStartWizard::editControlsChange()
{
    if (!IsLastPageSelected()) {
        btnNextOrFinish->setEnabled(true);
        return;
    }
    btnNextOrFinish->setEnabled(IsAccountEntryComplete(
        {Bytes(editServer), Bytes(editLogin), Bytes(editPassword), Bytes(editConfirm)}));
}

// Unchecking empties all four proxy fields as well as disabling them, so Finish then stores empty
// proxy values. Checking the box again brings back empty fields, not the stored ones.
void TFirstStartWizard::CheckProxyClick()
{
    const bool on = CheckProxy->isChecked();
    for (QLineEdit *edit : {editProxyServer, editProxyPort, editProxyUser, editProxyPassword}) {
        edit->setEnabled(on);
        if (!on)
            edit->clear();
    }
}

// On the account page the click validates and saves. On any earlier page it only moves forward, so
// nothing is checked before the last page.
void TFirstStartWizard::btnNextOrFinishClick()
{
    if (IsLastPageSelected())
        Finish();
    else
        SelectNextPage();
}

// Finish runs CheckAccountEntry on the same four fields that decided the button's state. An empty
// result means the entry is accepted; any other text is shown as an error and the wizard stays
// open with the fields as typed.
void TFirstStartWizard::Finish()
{
    const TAccountEntry entry{Bytes(editServer), Bytes(editLogin), Bytes(editPassword), Bytes(editConfirm)};
    const std::string problem = CheckAccountEntry(entry);
    if (!problem.empty()) {
        m_questions.ShowError(this, windowTitle(), Qs(problem));
        return;
    }
    // The settings are assigned one by one before SaveSettings. If a setter or the save throws,
    // the values assigned before it stay set in the in-memory settings.
    try {
        m_settings.SetOperatorLogin(entry.Login);
        m_settings.SetOperatorPassword(entry.Password);
        // The server path is stored as RemoveTrailingSlash returns it, not exactly as it was
        // typed.
        m_settings.SetServerName(RemoveTrailingSlash(entry.ServerName));
        m_settings.ProxyServer = Bytes(editProxyServer);
        // The port field's text goes through ProxyPortFromText before it is stored. The other
        // three proxy fields are stored as code-page bytes without change.
        m_settings.ProxyPort = ProxyPortFromText(Bytes(editProxyPort));
        m_settings.ProxyUserName = Bytes(editProxyUser);
        m_settings.ProxyPassword = Bytes(editProxyPassword);
        // The poll goes through the proxy only with UseProxy set: the box says whether.
        m_settings.UseProxy = CheckProxy->isChecked();
        m_settings.SaveSettings();
    } catch (const std::exception &e) {
        // A profile that cannot be written: the wizard stays, so the operator can quit.
        m_questions.ShowError(this, windowTitle(), FromCodePage(e.what()));
        return;
    }
    // The dialog is accepted only after SaveSettings has returned without throwing. Both error
    // paths above return first and leave the wizard open.
    accept();
}
