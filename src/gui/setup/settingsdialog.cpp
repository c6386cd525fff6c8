// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/setup/settingsdialog.h"

#include "gui/console/modalquestions.h"
#include "gui/setup/listeditor.h"
#include "storage/cpushurls.h"
#include "storage/settings.h"
#include "storage/setupchecks.h"
#include "util/codepage.h"
#include "util/utils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QSpinBox>
#include <algorithm>
#include <QVBoxLayout>

namespace {

// Builds the settings dialog as a tree of page captions beside a stack of pages, copies the
// settings into the controls when shown and back into the settings object on "Ok". The tree and
// the stack are linked only by caption text: SettingTreeChange finds the caption of the current
// node here and shows the stack page at the same index, so this array, the Page enum and the order
// of the Create*Page calls must all agree. FormShow refills the working filter copy and every
// control, then Execute runs the dialog modally. Qs and Bytes convert between the settings'
// code-page byte strings and the QStrings the widgets hold.
const char *const kPageNames[TSettingsDialog::PageCount] = {
    "Account settings", "Start and exit", "Interface", "Connection",       "Sounds",
    "Popups",           "Url filters",    "Push URLs", "Canned responses",
};

QString Qs(const std::string &bytes)
{
    return FromCodePage(bytes);
}

std::string Bytes(const QLineEdit *edit)
{
    return ToCodePage(edit->text());
}

} // namespace

TSettingsDialog::TSettingsDialog(TSettingsDialogContext context, QWidget *parent)
    : QDialog(parent), m_context(std::move(context))
{
    setWindowTitle(QStringLiteral("Settings"));
    setObjectName(QStringLiteral("SettingsDialog"));

    SettingTree = new QTreeWidget(this);
    SettingTree->setHeaderHidden(true);
    SettingTree->setRootIsDecorated(false);
    SettingTree->setItemsExpandable(false);
    // One top-level node per caption, in page order; the node text is the key SettingTreeChange
    // matches.
    for (const char *name : kPageNames)
        SettingTree->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromLatin1(name)}));
    SettingTree->expandAll();
    // The tree is fixed to the widest caption plus 32 pixels, so it neither grows with the dialog
    // nor cuts off a caption.
    int widest = 0;
    for (const char *name : kPageNames)
        widest = std::max(widest, SettingTree->fontMetrics().horizontalAdvance(QString::fromLatin1(name)));
    SettingTree->setFixedWidth(widest + 32);
    connect(SettingTree, &QTreeWidget::currentItemChanged, this, &TSettingsDialog::SettingTreeChange);

    m_heading = new QLabel(this);
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);

    m_pages = new QStackedWidget(this);
    // Added in kPageNames order, so stack index i is the page whose caption is kPageNames[i].
    for (QWidget *page : {CreateAccountPage(), CreateStartPage(), CreateInterfacePage(),
                          CreateConnectionPage(), CreateSoundsPage(), CreatePopupsPage(), CreateFiltersPage(),
                          CreatePushUrlsPage(), CreateCannedPage()})
        m_pages->addWidget(page);
    // These editors are created by the page builders just above, so this loop must come after
    // them; each refusal text is shown as an error box over the dialog.
    for (TListEditor *editor : {FilterEditor, PushUrlEditor, CannedEditor})
        connect(editor, &TListEditor::Refused, this, [this](const QString &message) {
            m_context.Questions.ShowError(this, windowTitle(), message);
        });

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    ok->setObjectName(QStringLiteral("btnOk"));
    connect(ok, &QPushButton::clicked, this, &TSettingsDialog::btnOkClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *right = new QVBoxLayout;
    right->addWidget(m_heading);
    right->addWidget(m_pages, 1);
    auto *top = new QHBoxLayout;
    top->addWidget(SettingTree);
    top->addLayout(right, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(buttons);

    cbPopupCorner->setCurrentIndex(m_context.Settings.ShowPopupIn);
    // Shows the first page and sets the heading before the dialog is ever shown.
    SelectPage(0);
}

TSettingsDialog::~TSettingsDialog() = default;

void TSettingsDialog::SelectPage(int page)
{
    // An out-of-range page falls back to the first, e.g. PageCount (9) selects the account page.
    if (page < 0 || page >= PageCount)
        page = 0;
    SettingTree->setCurrentItem(SettingTree->topLevelItem(page));
    // Called directly because setting the node that is already current emits no
    // currentItemChanged, which would leave the heading and the stack unchanged.
    SettingTreeChange();
}

int TSettingsDialog::CurrentPage() const
{
    return m_pages->currentIndex();
}

QString TSettingsDialog::Heading() const
{
    return m_heading->text();
}

void TSettingsDialog::SettingTreeChange()
{
    const QTreeWidgetItem *item = SettingTree->currentItem();
    if (!item)
        return;
    // The page whose caption equals the node's text.
    for (int i = 0; i < PageCount; ++i) {
        if (item->text(0) == QLatin1String(kPageNames[i])) {
            m_pages->setCurrentIndex(i);
            // Remembered so that FormShow with a negative page reopens the page the user left.
            m_lastPage = i;
        }
    }
    m_heading->setText(item->text(0));
}

int TSettingsDialog::Execute(int page)
{
    FormShow(page);
    raise();
    activateWindow();
    // Blocks until the dialog closes and returns QDialog's result, Accepted only after btnOkClick
    // passes its checks.
    return exec();
}

void TSettingsDialog::FormShow(int page)
{
    // The working copy of the filters: copies of the main window's, in order.
    m_filters.Clear();
    // Each filter is rebuilt from its name and filter string, so edits in the dialog never touch
    // the caller's list.
    for (int i = 0; i < m_context.Filters.GetCount(); ++i) {
        const TFilter &f = m_context.Filters.GetFilter(i);
        m_filters.Add(std::make_unique<TFilter>(f.Name, f.FilterString));
    }
    FillControls();
    // Rebuilds the three lists from their sources and clears text left in the edits by an earlier
    // showing.
    for (TListEditor *editor : {FilterEditor, PushUrlEditor, CannedEditor}) {
        editor->Refresh();
        editor->TitleEdit->clear();
        if (editor->SecondEdit)
            editor->SecondEdit->clear();
    }
    SelectPage(page < 0 ? m_lastPage : page);
    SettingTree->setFocus();
}

void TSettingsDialog::FillControls()
{
    const TSettings &s = m_context.Settings;
    editLogin->setText(Qs(s.GetOperatorLogin()));
    editPassword->setText(Qs(s.GetOperatorPassword()));
    // The confirmation starts equal to the stored password, so an unchanged password passes the
    // account check.
    editConfirm->setText(editPassword->text());
    editServer->setText(Qs(RemoveTrailingSlash(s.GetServerName())));
    cbUpdateInterval->setCurrentIndex(RefreshIntervalToChoice(s.RefreshInterval));

    cbRunOnStart->setChecked(s.RunOnStart);
    cbSplash->setChecked(s.ShowSplashScreen);
    cbConfirmExit->setChecked(s.ConfirmOnExit);
    // The combo holds three statuses; a stored value outside 0..2 shows index 1.
    cbStatusOnStartup->setCurrentIndex(s.StatusOnStartup >= 0 && s.StatusOnStartup < 3 ? s.StatusOnStartup
                                                                                       : 1);

    editReadTimeout->setText(QString::number(s.ReadTimeout));
    cbUseProxy->setChecked(s.UseProxy);
    editProxyServer->setText(Qs(s.ProxyServer));
    editProxyPort->setText(Qs(s.ProxyPort));
    editProxyUser->setText(Qs(s.ProxyUserName));
    editProxyPassword->setText(Qs(s.ProxyPassword));

    cbExpandNewSession->setChecked(s.ExpandNewSession);
    cbExpandNewPages->setChecked(s.ExpandNewPages);
    cbSortByState->setChecked(s.SortSessionsByState);
    cbSessionHint->setChecked(s.ShowSessionHint);
    cbShrink->setChecked(s.ShrinkWindowOnActionsHiding);
    cbAutoStartChat->setChecked(s.AutoStartChat);
    editRequestChatIn->setText(QString::number(s.RequestChatIn));

    (s.SoundsOn ? SoundsOn : SoundsOff)->setChecked(true);
    cbNewUserPlay->setChecked(s.NewUserPlay);
    cbChatRequestPlay->setChecked(s.ChatRequestPlay);
    cbNewMessagePlay->setChecked(s.UserLeftPlay);
    editNewUserSound->setText(Qs(s.NewUserSound));
    editChatRequestSound->setText(Qs(s.ChatRequestSound));
    editNewMessageSound->setText(Qs(s.NewMessageSound));

    (s.ShowPopups ? PopupsOn : PopupsOff)->setChecked(true);
    cbNewUserPopup->setChecked(s.NewUserPopup);
    cbUserLeftPopup->setChecked(s.UserLeftPopup);
    cbNewPagePopup->setChecked(s.NewPagePopup);
    cbChatRequestPopup->setChecked(s.ChatRequestPopup);
    // Clamped to the spin box's range of 0..3600; 0 shows as "never".
    editRepeatRequestSound->setValue(std::clamp(s.RepeatRequestSoundSeconds, 0, 3600));
    cbDesktopNotifications->setChecked(s.DesktopNotifications);
    // Four corners exist; an out-of-range stored value shows the first one.
    cbPopupCorner->setCurrentIndex(s.ShowPopupIn >= 0 && s.ShowPopupIn < 4 ? s.ShowPopupIn : 0);

    // Run explicitly because the toggled signals fire only when a check state changes, so without
    // these calls the enabled states could disagree with the values just loaded.
    SoundsClick();
    PopupsClick();
    UpdateControlsState();
}

void TSettingsDialog::btnOkClick()
{
    const TAccountEntry entry{Bytes(editServer), Bytes(editLogin), Bytes(editPassword), Bytes(editConfirm)};
    const std::string problem = CheckAccountEntry(entry);
    // A failed account check shows its message and returns before anything is written, leaving the
    // dialog open.
    if (!problem.empty()) {
        m_context.Questions.ShowError(this, windowTitle(), Qs(problem));
        return;
    }
    // Only the account values go through setters that may throw; the exception text is shown, the
    // dialog stays open and StoreControls is not run.
    try {
        m_context.Settings.SetOperatorLogin(entry.Login);
        m_context.Settings.SetOperatorPassword(entry.Password);
        m_context.Settings.SetServerName(RemoveTrailingSlash(entry.ServerName));
    } catch (const std::exception &e) {
        m_context.Questions.ShowError(this, windowTitle(), FromCodePage(e.what()));
        return;
    }
    StoreControls();
    accept();
}

void TSettingsDialog::StoreControls()
{
    TSettings &s = m_context.Settings;
    s.RunOnStart = cbRunOnStart->isChecked();
    QString error;
    // A failed autostart change is reported but does not stop the remaining values from being
    // stored.
    if (!m_context.Autostart.Apply(s.RunOnStart, m_context.ExecutablePath, &error))
        m_context.Questions.ShowError(this, windowTitle(), error);
    s.RefreshInterval = RefreshChoiceToInterval(cbUpdateInterval->currentIndex());

    s.ConfirmOnExit = cbConfirmExit->isChecked();
    s.UseProxy = cbUseProxy->isChecked();
    s.ProxyServer = Bytes(editProxyServer);
    s.ProxyPort = ProxyPortFromText(Bytes(editProxyPort));
    s.RequestChatIn = RequestChatInFromText(Bytes(editRequestChatIn));
    s.ProxyUserName = Bytes(editProxyUser);
    s.ProxyPassword = Bytes(editProxyPassword);
    // A read timeout that is not a whole number keeps the previous setting.
    if (const std::optional<int32_t> timeout = ReadWholeNumber(Bytes(editReadTimeout)))
        s.ReadTimeout = *timeout;

    s.SoundsOn = SoundsOn->isChecked();
    s.NewUserPlay = cbNewUserPlay->isChecked();
    s.UserLeftPlay = cbNewMessagePlay->isChecked();
    s.ChatRequestPlay = cbChatRequestPlay->isChecked();
    s.NewUserSound = Bytes(editNewUserSound);
    s.ChatRequestSound = Bytes(editChatRequestSound);
    s.NewMessageSound = Bytes(editNewMessageSound);
    s.StatusOnStartup = cbStatusOnStartup->currentIndex();

    s.ShowPopups = PopupsOn->isChecked();
    s.NewUserPopup = cbNewUserPopup->isChecked();
    s.UserLeftPopup = cbUserLeftPopup->isChecked();
    s.NewPagePopup = cbNewPagePopup->isChecked();
    s.ChatRequestPopup = cbChatRequestPopup->isChecked();
    s.RepeatRequestSoundSeconds = editRepeatRequestSound->value();
    s.DesktopNotifications = cbDesktopNotifications->isChecked();
    s.ExpandNewSession = cbExpandNewSession->isChecked();
    s.ExpandNewPages = cbExpandNewPages->isChecked();
    s.ShowSessionHint = cbSessionHint->isChecked();
    s.ShrinkWindowOnActionsHiding = cbShrink->isChecked();
    s.SortSessionsByState = cbSortByState->isChecked();
    s.ShowSplashScreen = cbSplash->isChecked();
    s.ShowPopupIn = cbPopupCorner->currentIndex();
    s.AutoStartChat = cbAutoStartChat->isChecked();
}

void TSettingsDialog::UpdateControlsState()
{
    const bool on = cbUseProxy->isChecked();
    gbProxy->setEnabled(on);
    // Each descendant is switched too, not only the group box, so every proxy edit follows the
    // check box.
    for (QWidget *child : gbProxy->findChildren<QWidget *>())
        child->setEnabled(on);
}

void TSettingsDialog::SoundsClick()
{
    const bool on = SoundsOn->isChecked();
    // m_soundControls holds the check box, label, edit and both buttons of each sound row, added
    // by SoundRow.
    for (QWidget *control : m_soundControls)
        control->setEnabled(on);
}

void TSettingsDialog::PopupsClick()
{
    const bool on = PopupsOn->isChecked();
    // Only the four event boxes follow the radio buttons; the corner combo and the desktop option
    // stay enabled.
    for (QCheckBox *box : {cbNewUserPopup, cbUserLeftPopup, cbNewPagePopup, cbChatRequestPopup})
        box->setEnabled(on);
}
