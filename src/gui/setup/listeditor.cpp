// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/setup/listeditor.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// Lets the user change a list that lives elsewhere, reached only through the callbacks in m_items;
// the widget keeps no copy of the entries. Refresh rebuilds the visible list from Count and Title
// after every change. Add, Update and Delete each take the row selected in List and the text of
// the edits, pass them to the matching callback, then refresh and empty the edits. A refused Add
// instead emits Refused and keeps the typed text. The grid puts the heading in row 0, the list and
// the button column in row 1, and each label directly above its edit.
TListEditor::TListEditor(const QString &heading, const QString &titleLabel, const QString &secondLabel,
                         bool fillOnClick, TListEditorItems items, QWidget *parent)
    : QWidget(parent), m_items(std::move(items)), m_fillOnClick(fillOnClick)
{
    List = new QListWidget(this);
    TitleEdit = new QLineEdit(this);
    btnAdd = new QPushButton(QStringLiteral("Add"), this);
    btnUpdate = new QPushButton(QStringLiteral("Update"), this);
    btnDelete = new QPushButton(QStringLiteral("Delete"), this);
    connect(btnAdd, &QPushButton::clicked, this, &TListEditor::AddClick);
    connect(btnUpdate, &QPushButton::clicked, this, &TListEditor::UpdateClick);
    connect(btnDelete, &QPushButton::clicked, this, &TListEditor::DeleteClick);
    connect(List, &QListWidget::itemClicked, this, &TListEditor::ListClick);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnUpdate);
    buttons->addWidget(btnDelete);
    buttons->addStretch(1);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(heading, this), 0, 0, 1, 2);
    grid->addWidget(List, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(new QLabel(titleLabel, this), 2, 0, 1, 2);
    grid->addWidget(TitleEdit, 3, 0, 1, 2);
    // SecondEdit exists only when a second label is given, and ListClick then calls
    // m_items.Second, so that callback must be set whenever secondLabel is not empty.
    if (!secondLabel.isEmpty()) {
        SecondEdit = new QLineEdit(this);
        grid->addWidget(new QLabel(secondLabel, this), 4, 0, 1, 2);
        grid->addWidget(SecondEdit, 5, 0, 1, 2);
    }
    Refresh();
}

void TListEditor::Refresh()
{
    List->clear();
    for (int i = 0; i < m_items.Count(); ++i)
        List->addItem(m_items.Title(i));
}

void TListEditor::EmptyEdits()
{
    TitleEdit->clear();
    if (SecondEdit)
        SecondEdit->clear();
}

void TListEditor::ListClick()
{
    const int row = List->currentRow();
    // With fillOnClick false a click only selects the entry; a row of -1 means there is no current
    // item.
    if (!m_fillOnClick || row < 0)
        return;
    TitleEdit->setText(m_items.Title(row));
    if (SecondEdit) {
        SecondEdit->setText(m_items.Second(row));
        SecondEdit->setFocus();
    }
}

void TListEditor::AddClick()
{
    if (TitleEdit->text().isEmpty())
        return;
    // An empty title is dropped without a message, and the one-edit form passes an empty second
    // value.
    const QString error = m_items.Add(TitleEdit->text(), SecondEdit ? SecondEdit->text() : QString());
    if (!error.isEmpty()) {
        Q_EMIT Refused(error);
        return;
    }
    Refresh();
    EmptyEdits();
}

void TListEditor::UpdateClick()
{
    if (TitleEdit->text().isEmpty())
        return;
    const int row = List->currentRow();
    // The range check ignores a row the callbacks no longer have; the list is rebuilt and the
    // edits emptied even when nothing was updated.
    if (row >= 0 && row < m_items.Count())
        m_items.Update(row, TitleEdit->text(), SecondEdit ? SecondEdit->text() : QString());
    Refresh();
    EmptyEdits();
}

void TListEditor::DeleteClick()
{
    const int row = List->currentRow();
    if (row >= 0 && row < m_items.Count())
        m_items.Delete(row);
    Refresh();
    EmptyEdits();
}
