// Fuzz target: the option scanner and the reading of options on arbitrary arguments.
//
// The input is cut into argument words at line feeds and NULs (a NUL cannot stand in an
// argument), after a program name. Option I (and "--help", "-h", "-?") shows the help
// and ends the process, so an input whose scan reaches it is skipped: a first scan with
// the same letters finds out. The same words are also read as the text of the variable
// FCOMP. A "--color" word is stepped over as parseOptions steps over it.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/packed_text.h"
#include "driver/options.h"
#include "support/settings.h"
#include "support/alloc.h"
#include "support/string.h"

namespace {

// Words beyond this many are dropped: the scanner's work grows with the count only.
constexpr std::size_t MAX_WORDS = 64;

// What parseOptions makes of word as the colour option: -1 none (it does not begin
// with "--color" or "--colour" followed by its end or "="), 0 a known value, 1 an
// unknown one.
int colourWordKind(const char* word) {
    std::string rest;
    bool found = false;
    for (const std::string name : {"--colour", "--color"}) {
        const std::string text = word;
        if (!found && text.compare(0, name.size(), name) == 0 &&
            (text.size() == name.size() || text[name.size()] == '=')) {
            rest = text.substr(name.size());
            found = true;
        }
    }
    if (!found)
        return -1;
    for (const char* known : {"", "=always", "=yes", "=force", "=never", "=no", "=none",
                              "=auto", "=tty"})
        if (rest == known)
            return 0;
    return 1;
}

// True when scanning the words with the option letters reaches the help option before
// the options end or an unknown letter stops them, as parseOptions would.
bool reachesHelp(int argc, char** argv, std::size_t letterCount) {
    OptionScanner scanner(argc, argv);
    String letters(&MSG_OPTION_LETTERS);
    if (letters.text() == nullptr)
        std::abort();
    // Each option returned takes at least one letter of some word, so more options than
    // letters in all the words means the scanner does not move on.
    for (std::size_t steps = 0;; ++steps) {
        // "--help", "-h" and "-?" where a group could begin are the help option too
        // (they begin with no switch character, so no group is open on them).
        if (scanner.nextArgIndex < argc &&
            (std::strcmp(argv[scanner.nextArgIndex], "--help") == 0 ||
             std::strcmp(argv[scanner.nextArgIndex], "-h") == 0 ||
             std::strcmp(argv[scanner.nextArgIndex], "-?") == 0))
            return true;
        // A colour word where a group could begin is stepped over when its value is
        // known, and ends the options as a bad option otherwise.
        if (scanner.nextArgIndex < argc && !scanner.inGroup()) {
            const int colour = colourWordKind(argv[scanner.nextArgIndex]);
            if (colour == 1)
                return false;
            if (colour == 0) {
                ++scanner.nextArgIndex;
                continue;
            }
        }
        int letter = scanner.nextOption(letters.text());
        if (letter == -1 || letter == '?')
            return false;
        if (std::toupper(letter) == 'I')
            return true;
        if (steps > letterCount)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words = {"FCOMP"};
    std::string word;
    for (std::size_t i = 0; i <= size && words.size() <= MAX_WORDS; ++i) {
        if (i == size || data[i] == '\n' || data[i] == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    std::vector<char*> argv;
    std::size_t letters = 0;
    for (std::string& w : words) {
        argv.push_back(w.data());
        letters += w.size();
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    long live = liveAllocations();
    if (reachesHelp(argc, argv.data(), letters))
        return 0;
    Settings settings;
    ReportStyle reportStyle = SideBySide;
    Pager pager;  // paging off, as for output that is no terminal
    pager.turnOff();
    OptionScanner scanner(argc, argv.data());
    int result = parseOptions(&scanner, &settings, &reportStyle, &pager);

    // Whatever the arguments, the settings stay in the ranges the options allow, and the
    // scan stops within the arguments.
    if (settings.tabWidth < 1 || settings.tabWidth > 19 || settings.pageWidth < 20 ||
        settings.contextLines < 0 || settings.entryOrder < 1 || settings.entryOrder > 4)
        std::abort();
    if (result == 0 && (scanner.nextArgIndex < 1 || scanner.nextArgIndex > argc))
        std::abort();
    if (liveAllocations() != live)
        std::abort();

    // The same words joined by blanks, as the text of the variable of default options:
    // read as its words at blanks and tabs, with the same bounds and nothing kept.
    std::string text;
    for (std::size_t i = 1; i < words.size(); ++i)
        text += words[i] + " ";
    std::vector<std::string> parts = {"FCOMP"};
    std::string part;
    for (char c : text + " ") {
        if (c == ' ' || c == '\t') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    std::vector<char*> partArgv;
    for (std::string& w : parts)
        partArgv.push_back(w.data());
    partArgv.push_back(nullptr);
    if (reachesHelp(static_cast<int>(parts.size()), partArgv.data(), text.size()))
        return 0;
    Settings fromText;
    ReportStyle textStyle = SideBySide;
    parseOptionText(text.c_str(), OPTIONS_VARIABLE, &fromText, &textStyle, &pager);
    if (fromText.tabWidth < 1 || fromText.tabWidth > 19 || fromText.pageWidth < 20 ||
        fromText.contextLines < 0 || fromText.entryOrder < 1 || fromText.entryOrder > 4)
        std::abort();
    if (liveAllocations() != live)
        std::abort();
    return 0;
}
