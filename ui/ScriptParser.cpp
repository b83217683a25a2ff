/*
 * Turns script text into a list of actions, one per line. Blank lines and lines whose first
 * non-blank character is # are skipped, the first word picks the operation from kOps, and
 * readArguments fills the action's name, text, keys, offsets or count by that operation's rules.
 * Parsing stops at the first bad line: the actions collected so far are dropped and the error
 * carries the line number and the reason, so a script comes back either whole or empty. Lines
 * split on newlines and words on spaces, tabs and carriage returns.
 */
#include "ui/ScriptParser.h"

#include <array>
#include <charconv>

namespace nevrix::script {

namespace {

struct OpWord {
    Op op;
    const char* word;
};
// Searched both ways: word to operation in parseScript and operation to word in opName; words must
// match exactly, case included.
constexpr std::array<OpWord, 16> kOps = {{{Op::Click, "click"},
                                          {Op::Set, "set"},
                                          {Op::Key, "key"},
                                          {Op::Select, "select"},
                                          {Op::Menu, "menu"},
                                          {Op::Drag, "drag"},
                                          {Op::Wheel, "wheel"},
                                          {Op::Answer, "answer"},
                                          {Op::Wait, "wait"},
                                          {Op::Disconnect, "disconnect"},
                                          {Op::Connect, "connect"},
                                          {Op::Screenshot, "screenshot"},
                                          {Op::Dump, "dump"},
                                          {Op::Quit, "quit"},
                                          {Op::File, "file"},
                                          {Op::Open, "open"}}};

// Counting the carriage return as blank lets lines ending in CR LF trim like plain ones.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Takes the first word off `rest`, leaving the remainder trimmed.
std::string_view takeWord(std::string_view& rest) {
    std::size_t end = 0;
    while (end < rest.size() && !blank(rest[end])) {
        ++end;
    }
    // Example: "knob  10 -4" gives "knob" and leaves "10 -4"; an empty rest gives an empty word.
    const std::string_view word = rest.substr(0, end);
    rest = trim(rest.substr(end));
    return word;
}

// Expects rest with no leading blank, as takeWord leaves it; otherwise the first word would be
// empty. Empty input gives an empty list.
std::vector<std::string_view> words(std::string_view rest) {
    std::vector<std::string_view> out;
    while (!rest.empty()) {
        out.push_back(takeWord(rest));
    }
    return out;
}

// from_chars refuses a leading plus, so it is stripped here; "+" alone becomes empty and fails.
std::optional<int> integer(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text must be the number: "12px" fails at end, "-3" gives -3, and a value beyond
    // int fails with result_out_of_range.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

// Reads the arguments of one action; returns an error text or nothing.
std::optional<std::string> readArguments(Action& a, std::string_view rest) {
    // The operation's own word, used to start the error messages.
    const std::string word = opName(a.op);
    // The operations that act on a control take its name first, so the second switch sees only
    // what follows the name.
    switch (a.op) {
    case Op::Click:
    case Op::Set:
    case Op::Key:
    case Op::Select:
    case Op::Drag:
    case Op::Wheel: {
        a.name = std::string(takeWord(rest));
        if (a.name.empty()) {
            return word + " needs a control name";
        }
        break;
    }
    default:
        break;
    }
    switch (a.op) {
    case Op::Click:
        if (!rest.empty()) {
            return "click takes only a control name";
        }
        return std::nullopt;
    case Op::Set:
        // The rest is kept verbatim, spaces included, and may be empty.
        a.text = std::string(rest);
        return std::nullopt;
    case Op::Key:
        for (const auto key : words(rest)) {
            a.keys.emplace_back(key);
        }
        if (a.keys.empty()) {
            return "key needs at least one key after the control name";
        }
        return std::nullopt;
    case Op::Select:
    case Op::Menu:
    case Op::Screenshot:
    case Op::Dump:
    case Op::Open:
        // The text may hold spaces; for select it follows the control name, for the others it is
        // the whole remainder.
        a.text = std::string(rest);
        if (a.text.empty()) {
            if (a.op == Op::Open) {
                return "open needs the name of a tool window";
            }
            // Example: "screenshot" with nothing after it gives "screenshot needs a file name".
            return word + (a.op == Op::Select || a.op == Op::Menu ? " needs an item" : " needs a file name");
        }
        return std::nullopt;
    case Op::Drag: {
        const auto args = words(rest);
        // Exactly two numbers are needed: "drag knob 10 -4" gives dx 10 and dy -4, while three
        // words fail.
        const auto dx = args.size() == 2 ? integer(args[0]) : std::nullopt;
        const auto dy = args.size() == 2 ? integer(args[1]) : std::nullopt;
        if (!dx || !dy) {
            return "drag needs a control name and two whole numbers of pixels, DX DY";
        }
        a.dx = *dx;
        a.dy = *dy;
        return std::nullopt;
    }
    case Op::Wheel: {
        // The whole remainder must be one number, so "wheel vol 2 3" fails; a negative count is
        // kept as it is.
        const auto steps = integer(rest);
        if (!steps || *steps == 0) {
            return "wheel needs a control name and a whole number of notches other than 0";
        }
        a.count = *steps;
        return std::nullopt;
    }
    case Op::Answer: {
        const auto button = integer(rest);
        // Only 0, 1 and 2 are buttons.
        if (!button || *button < 0 || *button > 2) {
            return "answer needs 1 (confirm), 0 (cancel) or 2 (the third button)";
        }
        a.count = *button;
        return std::nullopt;
    }
    case Op::Wait: {
        if (rest.empty()) {
            // A bare "wait" takes the default; an explicit count must lie from 1 to 3600 seconds.
            a.count = kDefaultWaitSeconds;
            return std::nullopt;
        }
        const auto seconds = integer(rest);
        if (!seconds || *seconds < 1 || *seconds > 3600) {
            return "wait takes a number of seconds from 1 to 3600";
        }
        a.count = *seconds;
        return std::nullopt;
    }
    case Op::File:
        if (rest.empty()) {
            return "file needs a path, or cancel";
        }
        // "cancel" sets count 0 with no text; anything else is taken as a path, spaces included,
        // with count 1.
        a.count = rest == "cancel" ? 0 : 1;
        a.text = a.count == 1 ? std::string(rest) : std::string();
        return std::nullopt;
    case Op::Disconnect:
    case Op::Connect:
    case Op::Quit:
        if (!rest.empty()) {
            return word + " takes nothing after it";
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// Linear search of kOps; an operation missing from the table reads "?".
const char* opName(Op op) {
    for (const auto& entry : kOps) {
        if (entry.op == op) {
            return entry.word;
        }
    }
    return "?";
}

Script parseScript(std::string_view text) {
    Script script;
    int line = 0;
    // The check on line keeps an empty text at one empty pass, which yields no actions and no
    // error; after a final newline the loop ends without counting an extra line.
    while (!text.empty() || line == 0) {
        const std::size_t end = text.find('\n');
        std::string_view rest = trim(text.substr(0, end));
        // A last line without a newline is read whole and empties the text.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++line;
        // A # later in the line is not a comment; it stays part of the arguments.
        if (rest.empty() || rest.front() == '#') {
            continue;
        }
        const std::string_view word = takeWord(rest);
        Action action;
        action.line = line;
        bool known = false;
        // The loop has no break, but the words are distinct, so at most one entry matches.
        for (const auto& entry : kOps) {
            if (word == entry.word) {
                action.op = entry.op;
                known = true;
            }
        }
        if (!known) {
            // Dropping the actions read so far keeps a partly valid script from running at all.
            script.actions.clear();
            script.error = ParseError{line, "unknown action \"" + std::string(word) + "\""};
            return script;
        }
        if (auto problem = readArguments(action, rest)) {
            script.actions.clear();
            script.error = ParseError{line, std::move(*problem)};
            return script;
        }
        script.actions.push_back(std::move(action));
    }
    return script;
}

} // namespace nevrix::script
