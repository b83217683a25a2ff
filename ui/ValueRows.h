#pragma once

// The "slider + edit + arrows" rows of the parameter dialogs, on the widgets: every dialog binds
// its rows here and nowhere else. A slider move, a committed edit or an arrow key goes to the
// rows' logic, which stores and sends; afterwards the row shows what the profile holds. A refused
// text puts the stored value back into the edit, marked. Left and right at an edit's ends move
// the focus through the edits in the rows' order, round and round.

#include "controller/ParameterRows.h"
#include "kit/KitWindow.h"

#include <functional>

class QLineEdit;
class QSlider;

namespace nevrix {

class ValueRows {
public:
    // Binds rows to the named controls of wnd (sliders take the rows' ranges) and routes their
    // notifications in the window's table `table`. changed(i) runs after every change of row i.
    ValueRows(kit::KitWindow& wnd, ParamRows rows, const QString& table,
              std::function<void(int)> changed = {});

    ParamRows& rows() { return mRows; }
    // Shows every row's stored value; an edit the user is typing in keeps its text.
    void showAll();
    void show(int i);
    void setEnabled(bool on);
    QLineEdit* edit(int i) const;
    QSlider* slider(int i) const;

private:
    void addRoutes(const QString& table);
    void focusEdit(int i);
    void commit(int i);

    kit::KitWindow& mWnd;
    ParamRows mRows;
    std::function<void(int)> mChanged;
};

} // namespace nevrix
