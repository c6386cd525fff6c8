// SPDX-License-Identifier: GPL-3.0-or-later
// The nine pages of the settings dialog.
#include "gui/console/traypicture.h"
#include "gui/setup/listeditor.h"
#include "gui/setup/settingsdialog.h"
#include "storage/cpushurls.h"
#include "storage/settings.h"
#include "storage/setupchecks.h"
#include "util/codepage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSoundEffect>
#include <QSpinBox>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Builds the nine pages of the settings dialog, storing each control in the dialog's public member
// pointers that FillControls, StoreControls and the enable handlers read later; the constructor
// therefore creates every page before filling anything. Sound rows register their widgets in
// m_soundControls so SoundsClick can enable or disable them together, and PlaySound reuses one
// lazily created QSoundEffect. The three list pages hand TListEditor callbacks over their data:
// the working copy m_filters, the context's push URL list, and the canned phrases in the settings
// object. NewPage returns the page widget and passes its margin-free vertical layout back through
// the out parameter.
QWidget *NewPage(QWidget *parent, QVBoxLayout **layout)
{
    auto *page = new QWidget(parent);
    *layout = new QVBoxLayout(page);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    return page;
}

QLineEdit *MaskedEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QLineEdit *NumberEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    // Wide enough for about seven digits, enough for ports, timeouts and second counts.
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000")));
    return edit;
}

} // namespace

QWidget *TSettingsDialog::CreateAccountPage()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = NewPage(this, &layout);
    editServer = new QLineEdit(page);
    editLogin = new QLineEdit(page);
    editPassword = MaskedEdit(page);
    editConfirm = MaskedEdit(page);
    cbUpdateInterval = new QComboBox(page);
    // The combo index is a refresh choice number; FillControls and StoreControls convert it to and
    // from an interval with RefreshIntervalToChoice and RefreshChoiceToInterval.
    for (int i = 0; i < kRefreshChoiceCount; ++i)
        cbUpdateInterval->addItem(QString::fromLatin1(RefreshChoiceText(i)));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("System at http://"), editServer);
    form->addRow(QStringLiteral("Login"), editLogin);
    form->addRow(QStringLiteral("Password"), editPassword);
    form->addRow(QStringLiteral("Confirm"), editConfirm);
    form->addRow(QStringLiteral("Update interval"), cbUpdateInterval);
    layout->addLayout(form);
    layout->addStretch(1);
    return page;
}

QWidget *TSettingsDialog::CreateStartPage()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = NewPage(this, &layout);
    // On this desktop the entry goes into the session's autostart folder.
    cbRunOnStart = new QCheckBox(QStringLiteral("Run automatically when I log in"), page);
    cbSplash = new QCheckBox(QStringLiteral("Show splash screen on startup"), page);
    cbConfirmExit = new QCheckBox(QStringLiteral("Confirm exit"), page);
    // With Offline, Online, Invisible as indices 0, 1, 2, FillControls' fallback index 1 shows
    // Online.
    cbStatusOnStartup = new QComboBox(page);
    // The items in the order of the status numbers the setting stores.
    for (const TOperatorStatus status :
         {TOperatorStatus::Offline, TOperatorStatus::Online, TOperatorStatus::Invisible})
        cbStatusOnStartup->addItem(QIcon(StatusPicturePath(status)), StatusCaption(status));
    // The casts give the initializer list one element type, QWidget pointers.
    for (QWidget *w : {static_cast<QWidget *>(cbRunOnStart), static_cast<QWidget *>(cbSplash),
                       static_cast<QWidget *>(cbConfirmExit)})
        layout->addWidget(w);
    layout->addSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Set the status on startup"), page));
    layout->addWidget(cbStatusOnStartup, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return page;
}

QWidget *TSettingsDialog::CreateInterfacePage()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = NewPage(this, &layout);
    cbExpandNewSession = new QCheckBox(QStringLiteral("Expand all new sessions"), page);
    cbExpandNewPages = new QCheckBox(QStringLiteral("Expand pages of new session"), page);
    cbSortByState = new QCheckBox(QStringLiteral("Sort sessions by state"), page);
    cbSessionHint = new QCheckBox(QStringLiteral("Show session hints"), page);
    cbShrink = new QCheckBox(QStringLiteral("Shrink window on 'Actions' panel hiding"), page);
    for (QCheckBox *box : {cbExpandNewSession, cbExpandNewPages, cbSortByState, cbSessionHint, cbShrink})
        layout->addWidget(box);
    cbAutoStartChat = new QCheckBox(QStringLiteral("Automatically initiate a chat"), page);
    editRequestChatIn = NumberEdit(page);
    auto *row = new QHBoxLayout;
    row->addWidget(cbAutoStartChat);
    row->addWidget(new QLabel(QStringLiteral("when user more than"), page));
    row->addWidget(editRequestChatIn);
    row->addWidget(new QLabel(QStringLiteral("seconds online"), page));
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    return page;
}

QWidget *TSettingsDialog::CreateConnectionPage()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = NewPage(this, &layout);
    editReadTimeout = NumberEdit(page);
    auto *timeout = new QHBoxLayout;
    timeout->addWidget(new QLabel(QStringLiteral("Read timeout"), page));
    timeout->addWidget(editReadTimeout);
    timeout->addWidget(new QLabel(QStringLiteral("sec."), page));
    timeout->addStretch(1);
    layout->addLayout(timeout);
    cbUseProxy = new QCheckBox(QStringLiteral("Use proxy server"), page);
    // Connected before FillControls runs, so loading the setting already switches the proxy group.
    connect(cbUseProxy, &QCheckBox::toggled, this, &TSettingsDialog::UpdateControlsState);
    layout->addWidget(cbUseProxy);
    gbProxy = new QGroupBox(QStringLiteral("Proxy settings"), page);
    // The proxy edits are children of gbProxy, which lets UpdateControlsState reach them with
    // findChildren.
    editProxyServer = new QLineEdit(gbProxy);
    editProxyPort = NumberEdit(gbProxy);
    editProxyUser = new QLineEdit(gbProxy);
    editProxyPassword = MaskedEdit(gbProxy);
    auto *form = new QFormLayout(gbProxy);
    form->addRow(QStringLiteral("Server"), editProxyServer);
    form->addRow(QStringLiteral("Port"), editProxyPort);
    form->addRow(QStringLiteral("Username"), editProxyUser);
    form->addRow(QStringLiteral("Password"), editProxyPassword);
    layout->addWidget(gbProxy);
    layout->addStretch(1);
    return page;
}

QWidget *TSettingsDialog::SoundRow(QCheckBox *check, QLineEdit *edit)
{
    // The row widget belongs to the check box's page, so it lives and is laid out with that page.
    auto *row = new QWidget(check->parentWidget());
    auto *label = new QLabel(QStringLiteral("Sound"), row);
    auto *browse = new QToolButton(row);
    browse->setText(QStringLiteral("..."));
    browse->setToolTip(QStringLiteral("Choose a sound file"));
    auto *play = new QToolButton(row);
    play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    play->setToolTip(QStringLiteral("Play"));
    connect(browse, &QToolButton::clicked, this, [this, edit] {
        // The file dialog opens in the folder of the current path; with an empty or relative path
        // QFileInfo resolves it against the working directory.
        const QString file = QFileDialog::getOpenFileName(
            this, QStringLiteral("Sound"), QFileInfo(edit->text()).absolutePath(),
            QStringLiteral("Wave files (*.wav);;All files (*)"));
        // A cancelled dialog returns an empty name and leaves the edit unchanged.
        if (!file.isEmpty())
            edit->setText(file);
    });
    // Plays the file named in the edit at the moment of the click, not the stored setting.
    connect(play, &QToolButton::clicked, this, [this, edit] { PlaySound(edit->text()); });
    auto *layout = new QHBoxLayout(row);
    // The left margin of 20 indents the row under its check box.
    layout->setContentsMargins(20, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(edit, 1);
    layout->addWidget(browse);
    layout->addWidget(play);
    // Five widgets per row, three rows: fifteen controls that SoundsClick switches together.
    m_soundControls << check << label << edit << browse << play;
    return row;
}

void TSettingsDialog::PlaySound(const QString &fileName)
{
    // A missing or empty file name plays nothing, without any message.
    if (fileName.isEmpty() || !QFileInfo::exists(fileName))
        return;
    // One player is created on first use and parented to the dialog, which deletes it.
    if (!m_player)
        m_player = new QSoundEffect(this);
    // Setting a new source replaces whatever the player held before.
    m_player->setSource(QUrl::fromLocalFile(fileName));
    m_player->play();
}

QWidget *TSettingsDialog::CreateSoundsPage()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = NewPage(this, &layout);
    SoundsOn = new QRadioButton(QStringLiteral("Sounds on"), page);
    SoundsOff = new QRadioButton(QStringLiteral("Sounds off"), page);
    // Only SoundsOn is connected; the two buttons are exclusive, so choosing SoundsOff also
    // toggles SoundsOn and still calls SoundsClick.
    connect(SoundsOn, &QRadioButton::toggled, this, &TSettingsDialog::SoundsClick);
    layout->addWidget(SoundsOn);
    layout->addWidget(SoundsOff);
    cbNewUserPlay = new QCheckBox(QStringLiteral("Sound when new user has come"), page);
    cbChatRequestPlay = new QCheckBox(QStringLiteral("Sound when chat requet has come"), page);
    cbNewMessagePlay = new QCheckBox(QStringLiteral("Sound when new message has come"), page);
    editNewUserSound = new QLineEdit(page);
    editChatRequestSound = new QLineEdit(page);
    editNewMessageSound = new QLineEdit(page);
    // Each check box is paired with the edit holding its sound file.
    const std::pair<QCheckBox *, QLineEdit *> rows[] = {
        {cbNewUserPlay, editNewUserSound},
        {cbChatRequestPlay, editChatRequestSound},
        {cbNewMessagePlay, editNewMessageSound},
    };
    for (const auto &[check, edit] : rows) {
        layout->addSpacing(6);
        layout->addWidget(check);
        layout->addWidget(SoundRow(check, edit));
    }
    // A chat request nobody answers is announced again until someone does.
    editRepeatRequestSound = new QSpinBox(page);
    editRepeatRequestSound->setObjectName(QStringLiteral("editRepeatRequestSound"));
    editRepeatRequestSound->setRange(0, 3600);
    // The special text replaces the minimum value 0, so 0 reads as "never".
    editRepeatRequestSound->setSpecialValueText(QStringLiteral("never"));
    editRepeatRequestSound->setSuffix(QStringLiteral(" s"));
    auto *repeat = new QHBoxLayout;
    repeat->addWidget(
        new QLabel(QStringLiteral("Repeat the chat request sound while unanswered every"), page));
    repeat->addWidget(editRepeatRequestSound);
    repeat->addStretch(1);
    layout->addSpacing(6);
    layout->addLayout(repeat);
    layout->addStretch(1);
    return page;
}

QWidget *TSettingsDialog::CreatePopupsPage()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = NewPage(this, &layout);
    PopupsOn = new QRadioButton(QStringLiteral("Popups On"), page);
    PopupsOff = new QRadioButton(QStringLiteral("Popups off"), page);
    // As on the sounds page, choosing PopupsOff toggles PopupsOn and reaches PopupsClick.
    connect(PopupsOn, &QRadioButton::toggled, this, &TSettingsDialog::PopupsClick);
    layout->addWidget(PopupsOn);
    layout->addWidget(PopupsOff);
    cbNewUserPopup = new QCheckBox(QStringLiteral("Show popup when new user has come"), page);
    cbUserLeftPopup = new QCheckBox(QStringLiteral("Show popup when user has left"), page);
    cbNewPagePopup = new QCheckBox(QStringLiteral("Show popup when user visited new page"), page);
    cbChatRequestPopup = new QCheckBox(QStringLiteral("Show popup when chat request has come"), page);
    for (QCheckBox *box : {cbNewUserPopup, cbUserLeftPopup, cbNewPagePopup, cbChatRequestPopup}) {
        // The margin of 20 indents the four boxes under the radio buttons.
        box->setContentsMargins(20, 0, 0, 0);
        layout->addWidget(box);
    }
    cbPopupCorner = new QComboBox(page);
    // The item order is the stored ShowPopupIn value, e.g. index 2 is the top-right corner.
    for (const char *corner :
         {"Bottom-Right corner", "Bottom-Left corner", "Top-Right corner", "Top-Left corner"})
        cbPopupCorner->addItem(QString::fromLatin1(corner));
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Show popups in the"), page));
    row->addWidget(cbPopupCorner);
    row->addStretch(1);
    layout->addSpacing(8);
    layout->addLayout(row);
    cbDesktopNotifications = new QCheckBox(
        QStringLiteral("Announce chat requests on the desktop while the console is hidden"), page);
    cbDesktopNotifications->setObjectName(QStringLiteral("cbDesktopNotifications"));
    layout->addSpacing(8);
    layout->addWidget(cbDesktopNotifications);
    layout->addStretch(1);
    return page;
}

QWidget *TSettingsDialog::CreateFiltersPage()
{
    TListEditorItems items;
    // Every callback works on m_filters, the working copy filled by FormShow, not on the caller's
    // list.
    items.Count = [this] { return m_filters.GetCount(); };
    items.Title = [this](int i) { return FromCodePage(m_filters.GetFilter(i).Name); };
    items.Second = [this](int i) { return FromCodePage(m_filters.GetFilter(i).FilterString); };
    // Titles are compared after conversion to the code page, byte for byte, so case or spacing
    // differences count as different names.
    items.Add = [this](const QString &title, const QString &second) {
        const std::string name = ToCodePage(title);
        for (int i = 0; i < m_filters.GetCount(); ++i)
            if (m_filters.GetFilter(i).Name == name)
                return QStringLiteral("Duplicate title");
        m_filters.Add(std::make_unique<TFilter>(name, ToCodePage(second)));
        return QString();
    };
    // Updating replaces both name and filter string in place without any duplicate check.
    items.Update = [this](int i, const QString &title, const QString &second) {
        m_filters.GetFilter(i).Name = ToCodePage(title);
        m_filters.GetFilter(i).FilterString = ToCodePage(second);
    };
    items.Delete = [this](int i) { m_filters.Delete(i); };
    // Two edits, and a click on an entry copies its name and filter string into them.
    FilterEditor = new TListEditor(QStringLiteral("List of URL filters"), QStringLiteral("Name"),
                                   QStringLiteral("URL filter string (ex. *index.html)"), true, items, this);
    return FilterEditor;
}

QWidget *TSettingsDialog::CreatePushUrlsPage()
{
    // The callbacks capture the context's push URL list by reference, so every change is made on
    // that list directly.
    TPushUrlList &urls = m_context.PushUrls;
    TListEditorItems items;
    items.Count = [&urls] { return urls.GetCount(); };
    items.Title = [&urls](int i) { return FromCodePage(urls.GetPushUrl(i).Title); };
    items.Second = [&urls](int i) { return FromCodePage(urls.GetPushUrl(i).Url); };
    // Refuses a title already held by any preset, compared as code-page bytes.
    items.Add = [&urls](const QString &title, const QString &second) {
        const std::string name = ToCodePage(title);
        for (int i = 0; i < urls.GetCount(); ++i)
            if (urls.GetPushUrl(i).Title == name)
                return QStringLiteral("Duplicate title");
        urls.Add(std::make_unique<TPushUrl>(name, ToCodePage(second)));
        return QString();
    };
    // No duplicate check on update; the title and URL of the row are overwritten.
    items.Update = [&urls](int i, const QString &title, const QString &second) {
        urls.GetPushUrl(i).Title = ToCodePage(title);
        urls.GetPushUrl(i).Url = ToCodePage(second);
    };
    items.Delete = [&urls](int i) { urls.Delete(i); };
    PushUrlEditor = new TListEditor(QStringLiteral("Push url name"), QStringLiteral("Name"),
                                    QStringLiteral("URL"), true, items, this);
    return PushUrlEditor;
}

QWidget *TSettingsDialog::CreateCannedPage()
{
    // The phrases are the vector inside the settings object, so changes take effect on the
    // settings directly.
    std::vector<std::string> &phrases = m_context.Settings.CannedPhrases;
    TSettings &settings = m_context.Settings;
    TListEditorItems items;
    items.Count = [&phrases] { return int(phrases.size()); };
    items.Title = [&phrases](int i) { return FromCodePage(phrases[size_t(i)]); };
    // The second value is ignored because this editor has one edit.
    items.Add = [&phrases, &settings](const QString &title, const QString &) {
        const std::string text = ToCodePage(title);
        // The settings object decides what counts as an existing phrase.
        if (settings.IsCannedPhraseExists(text))
            return QStringLiteral("Duplicate phrase");
        phrases.push_back(text);
        return QString();
    };
    items.Update = [&phrases](int i, const QString &title, const QString &) {
        phrases[size_t(i)] = ToCodePage(title);
    };
    // Erasing shifts later phrases down one index, and the editor's Refresh rebuilds the list to
    // match.
    items.Delete = [&phrases](int i) { phrases.erase(phrases.begin() + i); };
    // No second label, so the editor has one edit and no Second callback is set; clicks do not
    // fill the edit.
    CannedEditor = new TListEditor(QStringLiteral("Canned responses"), QStringLiteral("Canned phrase"),
                                   QString(), false, items, this);
    return CannedEditor;
}
