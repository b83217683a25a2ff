// Reading the lines of a window script: what each line asks for, and the first line that cannot
// be read with its number.

#include "ui/ScriptParser.h"
#include "ui/ScriptRunner.h"

#include <gtest/gtest.h>

namespace nevrix::script {
namespace {

using nevrix::ScriptRunner;

// Each line is parsed on its own as a one-line script, and every field of its single action is
// compared, so an op must leave the fields it does not use at their empty or zero values.
TEST(ScriptParserTest, LinesBecomeActions) {
    struct Case {
        const char* line;
        Op op;
        const char* name;
        const char* text;
        std::vector<std::string> keys;
        // count carries the notches for wheel, the chosen button for answer and the seconds for
        // wait; for file it is 1 when a path was saved and 0 for cancel.
        int dx, dy, count;
    };
    // A bare wait gets kDefaultWaitSeconds, while answer 0 is a valid choice and stays 0 here;
    // leading tabs and the doubled blanks after set are skipped.
    const Case cases[] = {
        {"click ch_phase_2", Op::Click, "ch_phase_2", "", {}, 0, 0, 0},
        // The text is the rest of the line, inner blanks kept, outer ones and a CR dropped.
        {"set  edit_ch_delay_2   5 ms \r", Op::Set, "edit_ch_delay_2", "5 ms", {}, 0, 0, 0},
        {"set edit_main_volume", Op::Set, "edit_main_volume", "", {}, 0, 0, 0},
        {"key edit_main_volume Tab Shift+Tab Up",
         Op::Key,
         "edit_main_volume",
         "",
         {"Tab", "Shift+Tab", "Up"},
         0,
         0,
         0},
        {"select btn_input_source Low level", Op::Select, "btn_input_source", "Low level", {}, 0, 0, 0},
        {"menu option_item_about", Op::Menu, "", "option_item_about", {}, 0, 0, 0},
        {"drag slider_main_volume -10 +25", Op::Drag, "slider_main_volume", "", {}, -10, 25, 0},
        {"wheel slider_ch_volume_0 -3", Op::Wheel, "slider_ch_volume_0", "", {}, 0, 0, -3},
        {"answer 2", Op::Answer, "", "", {}, 0, 0, 2},
        {"answer 0", Op::Answer, "", "", {}, 0, 0, 0},
        {"wait", Op::Wait, "", "", {}, 0, 0, kDefaultWaitSeconds},
        {"\twait 5", Op::Wait, "", "", {}, 0, 0, 5},
        {"disconnect", Op::Disconnect, "", "", {}, 0, 0, 0},
        {"connect", Op::Connect, "", "", {}, 0, 0, 0},
        {"screenshot /tmp/a b.png", Op::Screenshot, "", "/tmp/a b.png", {}, 0, 0, 0},
        {"dump out.json", Op::Dump, "", "out.json", {}, 0, 0, 0},
        {"quit", Op::Quit, "", "", {}, 0, 0, 0},
        {"file saved scenes/a b.spf", Op::File, "", "saved scenes/a b.spf", {}, 0, 0, 1},
        {"file cancel", Op::File, "", "", {}, 0, 0, 0},
        {"open scenes", Op::Open, "", "scenes", {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Script s = parseScript(c.line);
        // The message is streamed only when the assertion fails, that is when error is set, so
        // dereferencing it there is fine.
        ASSERT_FALSE(s.error) << s.error->message;
        ASSERT_EQ(s.actions.size(), 1u);
        const Action& a = s.actions[0];
        EXPECT_EQ(a.op, c.op);
        // Line numbers start at 1, and each case is a script of a single line.
        EXPECT_EQ(a.line, 1);
        EXPECT_EQ(a.name, c.name);
        EXPECT_EQ(a.text, c.text);
        EXPECT_EQ(a.keys, c.keys);
        EXPECT_EQ(a.dx, c.dx);
        EXPECT_EQ(a.dy, c.dy);
        EXPECT_EQ(a.count, c.count);
    }
}

TEST(ScriptParserTest, CommentsAndBlankLinesKeepTheLineNumbers) {
    const Script s =
        parseScript("# reconnect keeps CH3\n\n   \nclick ch_enable_2\r\n  # indented comment\nquit");
    ASSERT_FALSE(s.error);
    ASSERT_EQ(s.actions.size(), 2u);
    EXPECT_EQ(s.actions[0].line, 4);
    EXPECT_EQ(s.actions[1].line, 6);
    // An empty script, or one of only a blank line and a comment, parses to no actions and no
    // error.
    EXPECT_TRUE(parseScript("").actions.empty());
    EXPECT_FALSE(parseScript("\n# nothing\n").error);
}

// Each script has one bad line; the error carries its number and a message matched only in part,
// and the actions list is empty even when earlier lines, such as click a, were valid.
TEST(ScriptParserTest, TheFirstBadLineIsToldByNumberAndNothingRuns) {
    struct Case {
        const char* script;
        int line;
        const char* says;
    };
    // Note the edges: wheel with 0 notches and wait 0 are refused, answer stops below 3, and dump
    // followed only by blanks has no file name once the blanks are trimmed.
    const Case cases[] = {
        {"click a\nfrobnicate b\nquit", 2, "unknown action \"frobnicate\""},
        {"Click a", 1, "unknown action"}, // actions are lower case
        {"click", 1, "control name"},
        {"click a b", 1, "only a control name"},
        {"key edit_x", 1, "at least one key"},
        {"select comb_x", 1, "needs an item"},
        {"menu", 1, "needs an item"},
        {"drag s 10", 1, "DX DY"},
        {"drag s 10 x", 1, "DX DY"},
        {"drag s 1 2 3", 1, "DX DY"},
        {"wheel s", 1, "notches"},
        {"wheel s 0", 1, "notches"},
        {"answer", 1, "answer needs"},
        {"answer 3", 1, "answer needs"},
        {"answer yes", 1, "answer needs"},
        {"wait 0", 1, "seconds"},
        {"wait soon", 1, "seconds"},
        {"quit now", 1, "takes nothing"},
        {"file", 1, "a path, or cancel"},
        {"open", 1, "name of a tool window"},
        {"connect\n\ndisconnect 1", 3, "takes nothing"},
        {"screenshot", 1, "file name"},
        {"dump   ", 1, "file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const Script s = parseScript(c.script);
        ASSERT_TRUE(s.error);
        EXPECT_EQ(s.error->line, c.line);
        // A substring check lets the wording around the key phrase change without breaking the
        // test.
        EXPECT_NE(s.error->message.find(c.says), std::string::npos) << s.error->message;
        EXPECT_TRUE(s.actions.empty());
    }
}

// parseKey turns one word into a QKeyCombination: a Qt key name, optionally preceded by modifiers
// joined with plus signs.
TEST(ScriptKeysTest, KeysAreQtKeyNamesWithModifiersJoinedByPlus) {
    struct Case {
        const char* text;
        QKeyCombination key;
    };
    const Case known[] = {
        {"Tab", QKeyCombination(Qt::Key_Tab)},
        {"Up", QKeyCombination(Qt::Key_Up)},
        {"Return", QKeyCombination(Qt::Key_Return)},
        {"Shift+Tab", QKeyCombination(Qt::ShiftModifier, Qt::Key_Tab)},
        {"Ctrl+A", QKeyCombination(Qt::ControlModifier, Qt::Key_A)},
        {"5", QKeyCombination(Qt::Key_5)},
    };
    for (const Case& c : known) {
        SCOPED_TRACE(c.text);
        const auto key = ScriptRunner::parseKey(QString::fromLatin1(c.text));
        ASSERT_TRUE(key);
        EXPECT_EQ(*key, c.key);
    }
    // One key a word: a sequence of two, a made-up name or nothing is refused.
    for (const char* text : {"Tabb", "Tab,Up", "", "Shift+"}) {
        // The result tests false when no key could be read, for example Shift+ with no key after
        // the plus.
        EXPECT_FALSE(ScriptRunner::parseKey(QString::fromLatin1(text))) << text;
    }
}

} // namespace
} // namespace nevrix::script
