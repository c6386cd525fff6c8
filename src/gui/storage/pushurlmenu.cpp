// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/storage/pushurlmenu.h"

#include "storage/cpushurls.h"
#include "util/codepage.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>

namespace {

// This is the name of the dynamic property that each preset menu item carries with its position in
// the preset list.
const char *const kPresetIndex = "convowickPushUrlIndex";

} // namespace

int PushUrlMenuIndex(const QAction *item)
{
    if (!item)
        return -1;
    const QVariant index = item->property(kPresetIndex);
    // The separator and "Push custom Url" get no property, so an invalid variant maps them to -1.
    return index.isValid() ? index.toInt() : -1;
}

void FillPushUrlWidgets(const TPushUrlList &pushUrls, QMenu *menu, QComboBox *combo)
{
    if (menu)
        menu->clear();
    if (combo)
        combo->clear();
    // Menu item i and combo row i both stand for preset i. A preset index from PushUrlMenuIndex
    // therefore also names the matching combo row.
    for (int i = 0; i < pushUrls.GetCount(); ++i) {
        if (menu) {
            QAction *item = menu->addAction(FromCodePage(pushUrls.GetPushUrlTitle(i)));
            item->setProperty(kPresetIndex, i);
        }
        if (combo)
            combo->addItem(FromCodePage(pushUrls.GetPushUrlUrl(i)));
    }
    if (menu) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Push custom Url"));
    }
}

void LoadPushUrls(const TIniFile &ini, TPushUrlList &pushUrls, QMenu *menu, QComboBox *combo)
{
    // This first calls the overload that only reads the presets, then rebuilds the widgets from
    // the freshly loaded list.
    LoadPushUrls(ini, pushUrls);
    FillPushUrlWidgets(pushUrls, menu, combo);
}
