// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every modal question and error box of the console goes through one object, so that
// tests can give the answer instead of an operator. The default shows message boxes;
// on a headless platform (offscreen, minimal) nobody could answer, so it writes the
// text to the error output and takes the given fallback answer.
#include <QString>
#include <optional>

class QWidget;

class TModalQuestions
{
public:
    virtual ~TModalQuestions() = default;
    // A Yes/No question; true for Yes.
    virtual bool AskYesNo(QWidget *parent, const QString &caption, const QString &text, bool headlessAnswer);
    // An error message with an OK button.
    virtual void ShowError(QWidget *parent, const QString &caption, const QString &text);
    // An information message with an OK button.
    virtual void ShowInformation(QWidget *parent, const QString &caption, const QString &text);

    static bool IsHeadless();
};
