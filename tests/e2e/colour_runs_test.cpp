// End-to-end runs of the listing in colour: when colour is on (a terminal, the view, the
// options, NO_COLOR), that the colour sequences take no column, and which bytes of a
// changed pair are highlighted.
#include <pty.h>

#include <chrono>
#include <regex>

#include "e2e_runner.h"

namespace {

using e2e::Sandbox;

constexpr int WAIT_MS = 20000;  // longest wait for a run on the pseudo-terminal

// The colour sequences the listing writes.
const std::string RED = "\x1b[31m";
const std::string GREEN = "\x1b[32m";
const std::string YELLOW = "\x1b[33m";
const std::string REVERSE = "\x1b[7m";
const std::string NO_REVERSE = "\x1b[27m";
const std::string RESET = "\x1b[0m";

// The text without its SGR colour sequences.
std::string stripped(const std::string& text) {
    static const std::regex sgr("\x1b\\[[0-9;]*m");
    return std::regex_replace(text, sgr, "");
}

// The standard output of fcomp run in the sandbox with a pseudo-terminal of 50 rows and
// 80 columns as all three standard streams ("\r\n" read as "\n"); a failure when the
// run does not end in time.
std::string onTerminal(const Sandbox& box, const std::vector<std::string>& args,
                       const std::vector<std::string>& env) {
    int master = -1;
    int slave = -1;
    struct winsize size = {50, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "openpty";
        return "";
    }
    std::vector<std::string> argv = {box.bin + "/fcomp"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> extra = env;
    extra.push_back("TERM=dumb");
    e2e::Launch how;
    how.streams[0] = how.streams[1] = how.streams[2] = slave;
    how.terminal = true;
    const pid_t child = e2e::launch(argv, box.work, box.environment(extra), how);
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
    bool ended = false;
    for (;;) {
        struct pollfd entry = {master, POLLIN, 0};
        const bool ready = poll(&entry, 1, 50) > 0;
        char buffer[4096];
        const ssize_t n = ready ? read(master, buffer, sizeof buffer) : 0;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n' && !out.empty() && out.back() == '\r')
                out.back() = '\n';
            else
                out += buffer[i];
        }
        if (n > 0)
            continue;
        if (ended)
            break;
        int status = 0;
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended && std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the run did not end: " << out;
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
    }
    close(master);
    close(slave);
    return out;
}

void populate(const Sandbox& box) {
    box.write("a.txt", "one\ntwo\nthree apple\nfour\ncafe caf\xC3\xA9 x\n");
    box.write("b.txt", "one\nthree apricot\nfour\ncafe caf\xC3\xA8 x\nfive\n");
    std::string longA;
    std::string longB;
    for (int i = 0; i < 30; ++i) {
        longA += "word" + std::to_string(i) + " ";
        longB += "word" + std::to_string(i == 17 ? 99 : i) + " ";
    }
    box.write("long1.txt", "head\n" + longA + "\ntail\n");
    box.write("long2.txt", "head\n" + longB + "\ntail\nextra line\n");
    box.write("old/same.txt", "s\n");
    box.write("new/same.txt", "s\n");
    box.write("old/gone.txt", "g\n");
    box.write("new/added.txt", "added\n");
}

// When colour is on: on a terminal only by default, in the Linux view; in the DOS view
// when asked for; forced on and off by /K and --color, also from FCOMP; off under a
// NO_COLOR that is set and not empty; never in the report styles.
TEST(ColourRuns, WhenColourIsOn) {
    Sandbox box;
    populate(box);
    struct Case {
        const char* title;
        bool terminal;
        std::vector<std::string> args;
        std::vector<std::string> env;
        bool coloured;
    };
    const std::vector<Case> cases = {
        {"Linux view, terminal", true, {"/L", "a.txt", "b.txt"}, {}, true},
        {"Linux view, pipe", false, {"/L", "a.txt", "b.txt"}, {}, false},
        {"DOS view, terminal", true, {"a.txt", "b.txt"}, {}, false},
        {"DOS view, --color=auto, terminal", true, {"--color=auto", "a.txt", "b.txt"}, {}, true},
        {"DOS view, --color=auto, pipe", false, {"--color=auto", "a.txt", "b.txt"}, {}, false},
        {"NO_COLOR, terminal", true, {"/L", "a.txt", "b.txt"}, {"NO_COLOR=1"}, false},
        {"empty NO_COLOR, terminal", true, {"/L", "a.txt", "b.txt"}, {"NO_COLOR="}, true},
        {"--color=never, terminal", true, {"/L", "--color=never", "a.txt", "b.txt"}, {}, false},
        {"/K, pipe", false, {"/K", "a.txt", "b.txt"}, {}, true},
        {"/K, NO_COLOR, pipe", false, {"/L", "/K", "a.txt", "b.txt"}, {"NO_COLOR=1"}, true},
        {"--color=always, pipe", false, {"--color=always", "a.txt", "b.txt"}, {}, true},
        {"--color alone, pipe", false, {"--color", "a.txt", "b.txt"}, {}, true},
        {"--colour=always, pipe", false, {"--colour=always", "a.txt", "b.txt"}, {}, true},
        {"FCOMP=/K, pipe", false, {"a.txt", "b.txt"}, {"FCOMP=/K"}, true},
        {"FCOMP=--color=always, pipe", false, {"a.txt", "b.txt"}, {"FCOMP=--color=always"}, true},
        {"FCOMP=/K, --color=never", false, {"--color=never", "a.txt", "b.txt"}, {"FCOMP=/K"},
         false},
        {"FCOMP=--color=never, /K", false, {"/K", "a.txt", "b.txt"}, {"FCOMP=--color=never"},
         true},
        {"/K then --color=auto, pipe", false, {"/K", "--color=auto", "a.txt", "b.txt"}, {},
         false},
        {"/Wb, terminal", true, {"/L", "/Wb", "a.txt", "b.txt"}, {}, false},
        {"/Wc, /K, pipe", false, {"/Wc", "/K", "a.txt", "b.txt"}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string out =
            c.terminal ? onTerminal(box, c.args, c.env) : box.fcomp(c.args, c.env).out;
        EXPECT_NE(out.find("three a"), std::string::npos) << out;
        EXPECT_EQ(out.find('\x1b') != std::string::npos, c.coloured) << out;
    }
}

// A colour word fcomp does not know is rejected as an option is.
TEST(ColourRuns, UnknownColourWordIsABadOption) {
    Sandbox box;
    populate(box);
    for (const std::vector<std::string>& env :
         {std::vector<std::string>{}, std::vector<std::string>{"FCOMP=--color=sometimes"}}) {
        std::vector<std::string> args = {"a.txt", "b.txt"};
        if (env.empty())
            args.insert(args.begin(), "--color=sometimes");
        e2e::Outcome run = box.fcomp(args, env);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("Unknown option: --color=sometimes"), std::string::npos) << run.out;
    }
}

// The colour sequences take no column: without them a coloured listing is byte for
// byte the listing without colour, in every layout of the side-by-side style.
TEST(ColourRuns, StrippedListingIsTheUncolouredOne) {
    Sandbox box;
    populate(box);
    const std::vector<std::vector<std::string>> layouts = {
        {"a.txt", "b.txt"},
        {"/L", "a.txt", "b.txt"},
        {"/N", "a.txt", "b.txt"},
        {"/A", "/N", "a.txt", "b.txt"},
        {"/L", "/M0", "long1.txt", "long2.txt"},
        {"/F", "/W40", "long1.txt", "long2.txt"},
        {"/F", "/N", "/W30", "long1.txt", "long2.txt"},
        {"/W30", "long1.txt", "long2.txt"},
        {"/L", "/A", "old", "new"},
        {"/L", "/F", "/W40", "old", "new"},
        {"old", "new"},
    };
    for (const std::vector<std::string>& layout : layouts) {
        std::vector<std::string> coloured = layout;
        coloured.insert(coloured.begin(), "/K");
        std::vector<std::string> plain = layout;
        plain.insert(plain.begin(), "--color=never");
        const std::string withColour = box.fcomp(coloured).out;
        const std::string without = box.fcomp(plain).out;
        SCOPED_TRACE(layout[layout.size() - 2] + " " + layout[0]);
        EXPECT_NE(withColour.find(RED), std::string::npos) << withColour;
        EXPECT_NE(withColour.find(GREEN), std::string::npos) << withColour;
        EXPECT_EQ(stripped(withColour), without);
        EXPECT_EQ(box.fcomp(layout).out, without);  // the DOS view's default is no colour
    }
    // On the terminal too, where the Linux view colours by default: the listing after
    // the status line, which ends in a carriage return, is the one of a pipe.
    const std::string terminal = onTerminal(box, {"/L", "a.txt", "b.txt"}, {});
    EXPECT_NE(terminal.find(RED), std::string::npos);
    EXPECT_EQ(stripped(terminal.substr(terminal.rfind('\r') + 1)),
              box.fcomp({"/L", "a.txt", "b.txt"}).out);
}

// The rows of a difference: red for the first side, green for the second, the middle
// mark in their colour (yellow for a changed pair), and of a changed pair the bytes
// from the first to the last that differ reversed, widened to whole UTF-8 characters.
TEST(ColourRuns, ChangedPartOfAPairIsHighlighted) {
    Sandbox box;
    populate(box);
    const std::string out = box.fcomp({"/K", "/M0", "a.txt", "b.txt"}).out;
    const std::vector<std::string> rows = {
        // "two" paired with "three apricot": all but the common "t" differs.
        RED + "t" + REVERSE + "wo" + NO_REVERSE + RESET + std::string(36, ' ') + YELLOW + "+" +
            RESET + " " + GREEN + "t" + REVERSE + "hree apricot" + NO_REVERSE + RESET + "\n",
        // "three apple" only on the first side.
        RED + "three apple" + RESET + std::string(28, ' ') + RED + "<" + RESET + " \n",
        // "caf\xC3\xA9" and "caf\xC3\xA8" differ in the last byte of one character.
        RED + "cafe caf" + REVERSE + "\xC3\xA9" + NO_REVERSE + " x" + RESET +
            std::string(27, ' ') + YELLOW + "+" + RESET + " " + GREEN + "cafe caf" + REVERSE +
            "\xC3\xA8" + NO_REVERSE + " x" + RESET + "\n",
        // "five" only on the second side.
        std::string(39, ' ') + GREEN + ">" + RESET + " " + GREEN + "five" + RESET + "\n",
    };
    for (const std::string& row : rows)
        EXPECT_NE(out.find(row), std::string::npos) << row << "\nin:\n" << out;
    // With line numbers the number and its marker are coloured with the line.
    const std::string numbered = box.fcomp({"/K", "/N", "/M0", "a.txt", "b.txt"}).out;
    EXPECT_NE(numbered.find(RED + "3 three apple" + RESET), std::string::npos) << numbered;
    EXPECT_NE(numbered.find(GREEN + "5 five" + RESET), std::string::npos) << numbered;
    // Folded: the continuation rows of the changed long line carry the highlight on.
    const std::string folded = box.fcomp({"/K", "/F", "/W30", "long1.txt", "long2.txt"}).out;
    EXPECT_NE(folded.find(REVERSE + "17"), std::string::npos) << folded;
    EXPECT_NE(folded.find(REVERSE + "99"), std::string::npos) << folded;
}

}  // namespace
