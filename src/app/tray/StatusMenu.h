#pragma once

#include "app/tray/StatusMenuModel.h"

class QMenu;

namespace qv {

class MenuActions;

// Empties the tray menu and fills it from the model; every command goes to actions.
void rebuildStatusMenu(QMenu& menu, const StatusMenuModel& model, MenuActions& actions);
// Gives the job lines the menu shows their text from the model, as their jobs progress while it
// is open; jobs that came or went since it opened wait for the next opening.
void refreshJobLines(QMenu& menu, const QList<StatusMenuModel::JobLine>& lines);

} // namespace qv
