#pragma once

// The language of `nevrix --script FILE`: one action a line, addressed to controls by their names.
// Blank lines and lines whose first non-blank character is '#' are skipped. This file only reads
// the text; the window side (ui/ScriptRunner) carries the actions out as user input.
//
//   click NAME            set NAME TEXT          key NAME KEY...        select NAME ITEM
//   menu ITEM             drag NAME DX DY        wheel NAME STEPS       answer 0|1|2
//   wait [SECONDS]        disconnect             connect                screenshot FILE
//   dump FILE             quit                   file PATH|cancel       open WINDOW
//
// TEXT, ITEM and FILE are the rest of the line without surrounding blanks, so they may hold
// spaces. KEY is one key as written for Qt ("Tab", "Up", "Return"), modifiers joined with '+'
// ("Shift+Tab"); several keys are separated by blanks.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nevrix::script {

enum class Op {
    Click,
    Set,
    Key,
    Select,
    Menu,
    Drag,
    Wheel,
    Answer,
    Wait,
    Disconnect,
    Connect,
    Screenshot,
    Dump,
    Quit,
    File,
    Open
};

struct Action {
    Op op = Op::Quit;
    int line = 0;     // 1-based line of the script
    std::string name; // the control of click, set, key, select, drag and wheel
    // set: the text; select and menu: the item; screenshot, dump, file: the file; open: the window
    std::string text;
    std::vector<std::string> keys; // key: each key as written
    int dx = 0;                    // drag, in pixels
    int dy = 0;
    // wheel: notches (positive away from the user); answer: the button; wait: seconds; file: 1 a
    // path, 0 cancel
    int count = 0;
};

// A wait without SECONDS gives up after this long.
inline constexpr int kDefaultWaitSeconds = 30;

struct ParseError {
    int line = 0;
    std::string message;
};

struct Script {
    std::vector<Action> actions;
    std::optional<ParseError> error; // the first line that cannot be read; actions are then empty
};

Script parseScript(std::string_view text);

// The action's word as written in a script ("click").
const char* opName(Op op);

} // namespace nevrix::script
