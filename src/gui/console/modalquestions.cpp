// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/modalquestions.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

bool TModalQuestions::IsHeadless()
{
    // Headless means Qt runs on the "offscreen" or "minimal" platform plugin, where no message box
    // can be shown to anyone.
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

namespace {
void WriteToStderr(const QString &caption, const QString &text)
{
    std::fprintf(stderr, "convowick: %s: %s\n", qPrintable(caption), qPrintable(text));
}
} // namespace

bool TModalQuestions::AskYesNo(QWidget *parent, const QString &caption, const QString &text,
                               bool headlessAnswer)
{
    if (IsHeadless()) {
        WriteToStderr(caption, text);
        return headlessAnswer;
    }
    // No is the default button, so pressing Enter declines.
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void TModalQuestions::ShowError(QWidget *parent, const QString &caption, const QString &text)
{
    // The text always goes to stderr, and the box is added only when the platform is not headless;
    // there is no answer to fall back on.
    WriteToStderr(caption, text);
    if (!IsHeadless())
        QMessageBox::critical(parent, caption, text);
}

void TModalQuestions::ShowInformation(QWidget *parent, const QString &caption, const QString &text)
{
    WriteToStderr(caption, text);
    if (!IsHeadless())
        QMessageBox::information(parent, caption, text);
}
