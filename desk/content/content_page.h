// What the content pages share: the grid of the shared class list tKlass (shown by name only,
// on "Ученики" and "Задачи"), the navigator bar without its delete button ("Классы", "Темы"),
// and the width a grid needs for its columns.
#pragma once

#include <QString>

#include "shared/ui/db_grid.h"
#include "shared/ui/db_navigator.h"

namespace desk {

class Tdata;

// A read-only grid of the shared class list: the column NAME, width logical pixels wide, no
// titles. Moving its row moves the console's current class on every page.
kui::DbGrid* newClassList(Tdata& data, const QString& name, int width, QWidget* parent);

// Shows every button of the bar but delete (the class and topic bars: a class or topic is
// removed with its grid's Ctrl+Del or the page's own button instead).
void showAllButDelete(kui::DbNavigator* bar);

// After any button of the bar (a new row above all) the focus goes to the grid, on the current
// row's cell, so that what the teacher types next goes into the row.
void typingGoesToGrid(kui::DbNavigator* bar, kui::DbGrid* grid);

// The width a grid needs to show its columns, its row indicator and a vertical scroll bar.
int gridWidthFor(const kui::DbGrid* grid);

// Keeps the grid's column of field (any letter case) as wide as the widest text it shows (and
// its title), but no wider than the grid's viewport, as its rows and its size change.
void fitColumnToTexts(kui::DbGrid* grid, const QString& field);

}  // namespace desk
