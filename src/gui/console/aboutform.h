// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About box: product name, slogan, version, two links, the licences and a Close button.
#include <QDialog>

class QLabel;

class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);

    // "Version: " + version + " (" + revision + ")", then "  -  " and the executable's date.
    static QString VersionText(const QString &version, const QString &executablePath);
    // The program's licence and the libraries it is built with, with theirs.
    static QString LicenceText();

    QLabel *lblVersion = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
