// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The first-start wizard ("Guestlens first start"): a welcome page and an account page
// (server path, login, password, optional proxy). Finishing it stores the account and
// the proxy values and lets the console start; quitting it ends the program.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class TModalQuestions;
class TSettings;

class TFirstStartWizard : public QDialog
{
    Q_OBJECT
public:
    TFirstStartWizard(TSettings &settings, TModalQuestions &questions, QWidget *parent = nullptr);

    bool IsFirstPageSelected() const;
    bool IsLastPageSelected() const;
    void SelectNextPage();
    void SelectPrevPage();
    int PageIndex() const;

    // "Next >" on the pages before the last; "Finish" on the last.
    void btnNextOrFinishClick();
    void btnPrevClick() { SelectPrevPage(); }

    // The controls, for tests and screenshots.
    QPushButton *btnQuit = nullptr;
    QPushButton *btnPrev = nullptr;
    QPushButton *btnNextOrFinish = nullptr;
    QLineEdit *editServer = nullptr;
    QLineEdit *editLogin = nullptr;
    QLineEdit *editPassword = nullptr;
    QLineEdit *editConfirm = nullptr;
    QCheckBox *CheckProxy = nullptr;
    QLineEdit *editProxyServer = nullptr;
    QLineEdit *editProxyPort = nullptr;
    QLineEdit *editProxyUser = nullptr;
    QLineEdit *editProxyPassword = nullptr;

private:
    QWidget *CreateWelcomePage();
    QWidget *CreateAccountPage();
    void PagesChanged();
    void editControlsChange();
    void CheckProxyClick();
    void Finish();

    TSettings &m_settings;
    TModalQuestions &m_questions;
    QStackedWidget *m_pages = nullptr;
};
