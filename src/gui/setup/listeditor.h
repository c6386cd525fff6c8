// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One of the settings dialog's list editors (URL filters, push URL presets, canned
// phrases): a list, one or two edits and "Add", "Update", "Delete". The list itself
// stays with its owner; the editor reaches it through the functions it is given.
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

struct TListEditorItems
{
    std::function<int()> Count;
    std::function<QString(int)> Title;
    std::function<QString(int)> Second; // empty function: one edit only
    // Appends; returns an error text ("Duplicate title") instead when refused.
    std::function<QString(const QString &title, const QString &second)> Add;
    std::function<void(int, const QString &title, const QString &second)> Update;
    std::function<void(int)> Delete;
};

class TListEditor : public QWidget
{
    Q_OBJECT
public:
    // secondLabel empty: one edit. fillOnClick: a click on an entry puts it into the edits.
    TListEditor(const QString &heading, const QString &titleLabel, const QString &secondLabel,
                bool fillOnClick, TListEditorItems items, QWidget *parent = nullptr);

    void Refresh();
    void AddClick();
    void UpdateClick();
    void DeleteClick();
    void ListClick();

    QListWidget *List = nullptr;
    QLineEdit *TitleEdit = nullptr;
    QLineEdit *SecondEdit = nullptr; // null with one edit
    QPushButton *btnAdd = nullptr;
    QPushButton *btnUpdate = nullptr;
    QPushButton *btnDelete = nullptr;

Q_SIGNALS:
    // An editor's refusal ("Duplicate title", "Duplicate phrase").
    void Refused(const QString &message);

private:
    void EmptyEdits();
    TListEditorItems m_items;
    bool m_fillOnClick;
};
