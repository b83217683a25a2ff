#pragma once

// The value rows of the parameter dialogs, without widgets: a slider paired with an edit and the
// edit's arrow keys, over one value of the profile. A row maps slider positions to values
// (value = offset + position × unit), so that what the edit shows, what the profile stores and what
// goes on the wire are always one slider position: a typed value is rounded to the nearest
// position and clamped to the row's range, never kept with a fraction the device cannot hold.
// Every change stores the value and sends it at once; the dialog only shows what the row decides.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nevrix {

struct RowScale {
    int minPos = 0;
    int maxPos = 0;
    double offset = 0.0;
    double unit = 1.0;
    const char* format = "%d"; // printf format of the value: an int for "%d" formats, else a double
    int step = 1;              // arrow step in positions
    // The arrow's new position is rounded down to a multiple of the step (steps above 1 only), so
    // that 25 ms steps to 30 or 10 with a step of 10.
    bool stepRoundsDown = false;
    std::vector<std::string> units; // what may follow a typed number ("dB", "ms")
    // The minimum is shown as this text, and typing it selects the minimum (empty: no such text).
    std::string minText;
};

double rowValueAt(const RowScale& scale, int pos);
// The nearest position of a value, within the row's range.
int rowPositionOf(const RowScale& scale, double value);
std::string rowText(const RowScale& scale, double value);
// The position a typed text selects; nothing for a text that is not a number (letters are refused).
std::optional<int> rowTypedPosition(const RowScale& scale, std::string_view text);
// Where an arrow moves from `pos`; nothing when the row already stands at that end.
std::optional<int> rowArrowPosition(const RowScale& scale, int pos, bool up);

// One row of a dialog: its controls, its scale, and the profile value it edits.
struct ParamRow {
    std::string slider; // empty: an edit without slider
    std::string edit;
    RowScale scale;
    std::function<double()> get;
    // Stores the value (already on the row's grid) and sends it.
    std::function<void(double)> set;
};

// The rows of one dialog and what the user does to them. The dialog shows the stored values
// (text and position) after every call; nothing it shows is taken back as a value.
class ParamRows {
public:
    ParamRows() = default;
    explicit ParamRows(std::vector<ParamRow> rows) : mRows(std::move(rows)) {}

    void add(ParamRow row) { mRows.push_back(std::move(row)); }
    int size() const { return static_cast<int>(mRows.size()); }
    const ParamRow& row(int i) const { return mRows[static_cast<std::size_t>(i)]; }
    // The row of a slider or edit name; -1 when none.
    int find(std::string_view control) const;

    // What the row shows for the stored value.
    std::string text(int i) const;
    int position(int i) const;

    void Slide(int i, int pos);
    // false when the text was refused: nothing stored or sent, the edit shows the stored value.
    bool Type(int i, std::string_view text);
    // false at the row's end: nothing stored or sent.
    bool Step(int i, bool up);

private:
    std::vector<ParamRow> mRows;
};

} // namespace nevrix
