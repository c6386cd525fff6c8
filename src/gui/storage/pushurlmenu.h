// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window side of the push URL presets: the push menu (one item per preset, then a
// separator and "Push custom Url") and the actions panel's preset list (the presets'
// addresses).
#include <functional>

class QAction;
class QComboBox;
class QMenu;
class TIniFile;
class TPushUrlList;

// The preset index a push menu item stands for; -1 for "Push custom Url" (and for an
// action that is no item of the push menu).
int PushUrlMenuIndex(const QAction *item);

// Rebuilds the menu and the list from the presets. Either may be null.
void FillPushUrlWidgets(const TPushUrlList &pushUrls, QMenu *pushUrlMenu, QComboBox *pushUrlsCombo);

// Reloads the presets from section PushUrlList and rebuilds the menu and the list.
void LoadPushUrls(const TIniFile &ini, TPushUrlList &pushUrls, QMenu *pushUrlMenu, QComboBox *pushUrlsCombo);
