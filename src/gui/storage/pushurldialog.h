// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small dialog in which the operator types the address of a web page to push into
// the visitor's browser ("Push url to user"). Ask() opens it modally without waiting;
// the callback gets the address when the operator pressed "Ok".
#include <QDialog>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

class TPushUrlDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TPushUrlDialog(QWidget *parent = nullptr);

    // Sets the box to "http://", opens the dialog and calls ok with the box's text when
    // the operator confirms with a non-empty box.
    void Ask(std::function<void(const std::string &url)> ok);

    QLineEdit *UrlEdit() const { return m_url; }
    QPushButton *OkButton() const { return m_ok; }
    QPushButton *CancelButton() const { return m_cancel; }

protected:
    bool event(QEvent *event) override;

private:
    QLineEdit *m_url = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    std::function<void(const std::string &)> m_onOk;
};
