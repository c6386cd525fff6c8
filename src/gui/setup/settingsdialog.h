// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings dialog ("Settings"): a tree of nine pages at the left (account, start
// and exit, interface, connection, sounds, popups, URL filters, push URLs, canned
// responses), "Ok" and "Cancel" below. "Ok" checks the account and stores every value
// in the settings object; the caller writes them to config.ini after the dialog closes
// (TSetupWindows::AfterSettingsDialog). The push URL presets and canned phrases are
// edited in place; the URL filters in a working copy the caller saves afterwards.
#include "storage/autostart.h"
#include "storage/filterclass.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSoundEffect;
class QStackedWidget;
class QTreeWidget;
class TListEditor;
class TModalQuestions;
class TPushUrlList;
class TSettings;

struct TSettingsDialogContext
{
    TSettings &Settings;
    TModalQuestions &Questions;
    const TFilterList &Filters; // copied into the working copy when the dialog is shown
    TPushUrlList &PushUrls;     // edited in place
    TAutostartEntry Autostart;
    QString ExecutablePath;
};

class TSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    enum Page {
        AccountPage,
        StartPage,
        InterfacePage,
        ConnectionPage,
        SoundsPage,
        PopupsPage,
        FiltersPage,
        PushUrlsPage,
        CannedPage,
        PageCount
    };

    explicit TSettingsDialog(TSettingsDialogContext context, QWidget *parent = nullptr);
    ~TSettingsDialog() override;

    // Fills the controls and selects a page (negative: the page shown last).
    void FormShow(int page);
    // Shows the dialog modally on a page; the dialog's result.
    int Execute(int page);
    // "Ok": checks, stores and closes; a failed check leaves everything as it was.
    void btnOkClick();
    void SelectPage(int page);
    int CurrentPage() const;
    QString Heading() const;

    // The working copy of the URL filters, saved by the caller after any close.
    const TFilterList &WorkingFilters() const { return m_filters; }

    // Controls, for tests and screenshots.
    QLineEdit *editServer = nullptr, *editLogin = nullptr, *editPassword = nullptr, *editConfirm = nullptr;
    QComboBox *cbUpdateInterval = nullptr;
    QCheckBox *cbRunOnStart = nullptr, *cbSplash = nullptr, *cbConfirmExit = nullptr;
    QComboBox *cbStatusOnStartup = nullptr;
    QLineEdit *editReadTimeout = nullptr;
    QCheckBox *cbUseProxy = nullptr;
    QGroupBox *gbProxy = nullptr;
    QLineEdit *editProxyServer = nullptr, *editProxyPort = nullptr, *editProxyUser = nullptr,
              *editProxyPassword = nullptr;
    QCheckBox *cbExpandNewSession = nullptr, *cbExpandNewPages = nullptr, *cbSortByState = nullptr,
              *cbSessionHint = nullptr, *cbShrink = nullptr, *cbAutoStartChat = nullptr;
    QLineEdit *editRequestChatIn = nullptr;
    QRadioButton *SoundsOn = nullptr, *SoundsOff = nullptr;
    QCheckBox *cbNewUserPlay = nullptr, *cbChatRequestPlay = nullptr, *cbNewMessagePlay = nullptr;
    QLineEdit *editNewUserSound = nullptr, *editChatRequestSound = nullptr, *editNewMessageSound = nullptr;
    QRadioButton *PopupsOn = nullptr, *PopupsOff = nullptr;
    QCheckBox *cbNewUserPopup = nullptr, *cbUserLeftPopup = nullptr, *cbNewPagePopup = nullptr,
              *cbChatRequestPopup = nullptr;
    QComboBox *cbPopupCorner = nullptr;
    // Reminders of waiting chat requests.
    QSpinBox *editRepeatRequestSound = nullptr;
    QCheckBox *cbDesktopNotifications = nullptr;
    TListEditor *FilterEditor = nullptr, *PushUrlEditor = nullptr, *CannedEditor = nullptr;
    QTreeWidget *SettingTree = nullptr;

private:
    QWidget *CreateAccountPage();
    QWidget *CreateStartPage();
    QWidget *CreateInterfacePage();
    QWidget *CreateConnectionPage();
    QWidget *CreateSoundsPage();
    QWidget *CreatePopupsPage();
    QWidget *CreateFiltersPage();
    QWidget *CreatePushUrlsPage();
    QWidget *CreateCannedPage();
    QWidget *SoundRow(QCheckBox *check, QLineEdit *edit);
    void FillControls();
    void StoreControls();
    void SettingTreeChange();
    void UpdateControlsState();
    void SoundsClick();
    void PopupsClick();
    void PlaySound(const QString &fileName);

    TSettingsDialogContext m_context;
    TFilterList m_filters;
    QStackedWidget *m_pages = nullptr;
    QLabel *m_heading = nullptr;
    QList<QWidget *> m_soundControls;
    QSoundEffect *m_player = nullptr;
    int m_lastPage = 0;
};
