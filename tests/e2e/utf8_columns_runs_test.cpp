// End-to-end runs of fcomp on pairs of UTF-8 texts: in a UTF-8 locale every row keeps
// its marker in one display column, measured with the C library's wcwidth, and no cut
// breaks a character; in the C locale the listings are the byte listings they always
// were, and the report styles are the same in both.
#include <locale.h>
#include <wchar.h>

#include <map>

#include "e2e_runner.h"

namespace {

using e2e::Outcome;
using e2e::Sandbox;

const std::string UTF8 = "LC_ALL=C.UTF-8";
const std::string BYTES = "LC_ALL=C";

// The C.UTF-8 locale of the test process, loaded once; null when the host has none.
locale_t utf8Locale() {
    static locale_t loaded = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loaded;
}

// One character of a listing line as the C library reads it in C.UTF-8.
struct Glyph {
    std::size_t bytes;  // 1 for a byte that starts no character
    int columns;        // wcwidth; 1 for a broken byte or a control
    bool valid;         // a well-formed character
};

Glyph glyphAt(const std::string& line, std::size_t at) {
    locale_t previous = uselocale(utf8Locale());
    mbstate_t state = {};
    wchar_t wide = 0;
    std::size_t bytes = mbrtowc(&wide, line.data() + at, line.size() - at, &state);
    Glyph glyph = {1, 1, false};
    if (bytes != static_cast<std::size_t>(-1) && bytes != static_cast<std::size_t>(-2) &&
        bytes != 0) {
        int columns = wcwidth(wide);
        glyph = {bytes, columns < 0 ? 1 : columns, true};
    }
    uselocale(previous);
    return glyph;
}

// The display columns of the line, broken bytes one each.
int columnsOf(const std::string& line) {
    int columns = 0;
    for (std::size_t at = 0; at < line.size();) {
        Glyph glyph = glyphAt(line, at);
        columns += glyph.columns;
        at += glyph.bytes;
    }
    return columns;
}

// True when every byte of the line belongs to a well-formed character.
bool validUtf8(const std::string& line) {
    for (std::size_t at = 0; at < line.size();) {
        Glyph glyph = glyphAt(line, at);
        if (!glyph.valid)
            return false;
        at += glyph.bytes;
    }
    return true;
}

// The byte offset at which the line's first `columns` display columns end, or npos when
// no character boundary lies there (a wide character across it) or the line is shorter.
std::size_t offsetOfColumn(const std::string& line, int columns) {
    int seen = 0;
    std::size_t at = 0;
    while (seen < columns && at < line.size()) {
        Glyph glyph = glyphAt(line, at);
        seen += glyph.columns;
        at += glyph.bytes;
    }
    return seen == columns ? at : std::string::npos;
}

// The output cut into lines without their line feeds.
std::vector<std::string> linesOf(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(out.substr(at, end - at));
    if (at < out.size())
        lines.push_back(out.substr(at));
    return lines;
}

// A rule line: page-wide dashes with a "+" or blank, perhaps numbered (all ASCII).
bool isRule(const std::string& line, int pageWidth) {
    return static_cast<int>(line.size()) == pageWidth &&
           line.find_first_not_of("-+ 0123456789") == std::string::npos &&
           line.find("---") != std::string::npos;
}

// A pair of texts, one line per entry, each ended by a line feed.
struct Pair {
    const char* name;
    std::vector<std::string> a;
    std::vector<std::string> b;
    bool valid;  // every line is well-formed UTF-8
};

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

const std::vector<Pair>& pairs() {
    static const std::vector<Pair> all = {
        {"words",
         {"same line", "café au lait", "東京都渋谷区", "naïve résumé", "end"},
         {"same line", "cafe au lait", "東京都渋谷区役所", "naive resume", "end"},
         true},
        {"marks",
         {"e\u0301te\u0301", "Z\u0351\u0352\u0353algo", "\u0301 opens the line", "a\u20DDb",
          repeat("e\u0301", 45)},
         {"été", "Zalgo", "x", "ab", repeat("é", 45)},
         true},
        {"long",
         {"short", "a" + repeat("東京都渋谷区", 8), "😀 smile " + repeat("😀", 30), "tail"},
         {"short", repeat("東京都渋谷区", 8) + "ab", "smile", "tail"},
         true},
        {"tabs",
         {"東\tx\ty", "café\tz", "\tlead", "a\t東\t東東\tb", "naïve\tnaïve\tnaïve\tnaïve\tend"},
         {"東 x y", "cafe z", "lead", "ab", "naive"},
         true},
        {"broken",
         {"\xFF\xFE bytes", "lone \xC3", "over\xC0\xAFlong", "sur\xED\xA0\x80gate",
          "東\xE6\x9D", repeat("東\xFF", 30)},
         {"bytes", "lone", "overlong", "surgate", "東", repeat("\xFF東", 30)},
         false},
    };
    return all;
}

// The option sets of the runs and the page width each gives.
struct Options {
    std::vector<std::string> args;
    int pageWidth;
    bool lineNumbers;
};

const std::vector<Options>& optionSets() {
    static const std::vector<Options> all = {
        {{}, 79, false},
        {{"/F"}, 79, false},
        {{"/N"}, 79, true},
        {{"/N", "/F"}, 79, true},
        {{"/W40"}, 40, false},
        {{"/W40", "/F"}, 40, false},
        {{"/N", "/F", "/W40"}, 40, true},
        {{"/A", "/W41", "/F"}, 41, false},
        {{"/N", "/A", "/W21", "/F"}, 21, true},
    };
    return all;
}

// Writes the pair as a.txt and b.txt.
void writePair(const Sandbox& box, const Pair& pair) {
    std::string a, b;
    for (const std::string& line : pair.a)
        a += line + "\n";
    for (const std::string& line : pair.b)
        b += line + "\n";
    box.write("a.txt", a);
    box.write("b.txt", b);
}

Outcome listing(const Sandbox& box, const Options& options, const std::string& locale) {
    std::vector<std::string> args = options.args;
    args.push_back("a.txt");
    args.push_back("b.txt");
    return box.fcomp(args, {locale});
}

std::string describe(const Pair& pair, const Options& options, const std::string& locale) {
    std::string text = std::string(pair.name) + " " + locale;
    for (const std::string& arg : options.args)
        text += " " + arg;
    return text;
}

#define SKIP_WITHOUT_UTF8_LOCALE()                                 \
    if (utf8Locale() == static_cast<locale_t>(0))                  \
        GTEST_SKIP() << "no C.UTF-8 locale on this host";

// In C.UTF-8: each row's second cell starts at the same display column, right after a
// marker (without /N) or at a number field (with /N); no row is wider than two cells
// and the middle; and every line of a well-formed pair is well-formed.
TEST(Utf8ColumnsRuns, EveryRowKeepsItsMarkerColumn) {
    SKIP_WITHOUT_UTF8_LOCALE();
    Sandbox box;
    for (const Pair& pair : pairs()) {
        writePair(box, pair);
        for (const Options& options : optionSets()) {
            SCOPED_TRACE(describe(pair, options, UTF8));
            Outcome run = listing(box, options, UTF8);
            ASSERT_EQ(run.status, 0);
            const int columnWidth = (options.pageWidth - 2) / 2;
            std::vector<std::string> lines = linesOf(run.out);
            ASSERT_GE(lines.size(), 3u);
            int rows = 0;
            std::size_t numberDigits = 0;  // of the first number field seen
            for (std::size_t i = 1; i < lines.size(); ++i) {
                const std::string& line = lines[i];
                if (isRule(line, options.pageWidth))
                    continue;
                ++rows;
                if (pair.valid) {
                    EXPECT_TRUE(validUtf8(line)) << "row " << i << ": " << line;
                }
                EXPECT_LE(columnsOf(line), 2 * columnWidth + 3) << "row " << i << ": " << line;
                if (!options.lineNumbers) {
                    std::size_t at = offsetOfColumn(line, columnWidth + 1);
                    ASSERT_NE(at, std::string::npos) << "row " << i << ": " << line;
                    ASSERT_LT(at, line.size()) << "row " << i << ": " << line;
                    EXPECT_NE(std::string("|+<> ").find(line[at]), std::string::npos)
                        << "row " << i << ": " << line;
                    if (at + 1 < line.size()) {
                        EXPECT_EQ(line[at + 1], ' ') << "row " << i << ": " << line;
                    }
                } else {
                    std::size_t at = offsetOfColumn(line, columnWidth + 2);
                    ASSERT_NE(at, std::string::npos) << "row " << i << ": " << line;
                    EXPECT_EQ(line[at - 1], ' ') << "row " << i << ": " << line;
                    // Each cell opens with its number field (digits and a marker) or
                    // with blanks, and every number field has the same digits.
                    for (const std::string& cell : {line, line.substr(at)}) {
                        if (cell.empty() || cell[0] == ' ')
                            continue;
                        const std::size_t digits = cell.find_first_not_of("0123456789");
                        ASSERT_GT(digits, 0u) << "row " << i << ": " << line;
                        ASSERT_LT(digits, cell.size()) << "row " << i << ": " << line;
                        EXPECT_NE(std::string(" +").find(cell[digits]), std::string::npos)
                            << "row " << i << ": " << line;
                        if (numberDigits == 0)
                            numberDigits = digits;
                        EXPECT_EQ(digits, numberDigits) << "row " << i << ": " << line;
                    }
                }
            }
            EXPECT_GT(rows, 0);
        }
    }
}

// Folded in C.UTF-8 with every line listed, the cells of each record give its lines
// back byte for byte, broken bytes included: a cut never drops, splits or changes a
// byte. (The pairs' lines have no blanks, so a cell's padding is all that is trimmed.)
TEST(Utf8ColumnsRuns, FoldedCellsGiveTheLinesBackWhole) {
    SKIP_WITHOUT_UTF8_LOCALE();
    const Pair pieces = {
        "pieces",
        {"café", repeat("東京都渋谷区", 9) + "x", "a" + repeat("e\u0301東", 20),
         repeat("\xFF\xC3", 25) + "\xC3", repeat("😀a", 20) + "\xF0\x9F\x98"},
        {"cafe", "x" + repeat("東京都渋谷区", 9), repeat("\u0301", 3) + repeat("東", 50),
         "\xC0\xAF\xED\xA0\x80" + repeat("z", 60), "😀"},
        false};
    Sandbox box;
    writePair(box, pieces);
    for (int pageWidth : {79, 40, 41, 21}) {
        SCOPED_TRACE(pageWidth);
        Options options = {{"/A", "/F", "/W" + std::to_string(pageWidth)}, pageWidth, false};
        Outcome run = listing(box, options, UTF8);
        ASSERT_EQ(run.status, 0);
        const int columnWidth = (pageWidth - 2) / 2;
        std::vector<std::string> gotA, gotB;
        std::vector<std::string> lines = linesOf(run.out);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (isRule(line, pageWidth))
                continue;
            std::size_t at = offsetOfColumn(line, columnWidth + 1);
            ASSERT_NE(at, std::string::npos) << line;
            ASSERT_LT(at, line.size()) << line;
            const bool continuation = line[at] == ' ';
            if (!continuation) {
                gotA.emplace_back();
                gotB.emplace_back();
            }
            ASSERT_FALSE(gotA.empty()) << "a continuation row opens the listing";
            std::string left = line.substr(0, at);
            while (!left.empty() && left.back() == ' ')
                left.pop_back();
            gotA.back() += left;
            if (at + 2 < line.size())
                gotB.back() += line.substr(at + 2);
        }
        EXPECT_EQ(gotA, pieces.a);
        EXPECT_EQ(gotB, pieces.b);
    }
}

// The listings in the C locale, captured from the build before cells counted columns.
// They follow the byte rule: a byte is a column, cuts fall between any two bytes.
TEST(Utf8ColumnsRuns, TheCLocaleKeepsTheByteListings) {
    const struct {
        const char* pair;
        std::size_t options;  // index into optionSets()
        const char* expected;  // file in e2e/data
    } cases[] = {
        {"words", 0, "utf8_words_c.txt"},
        {"words", 6, "utf8_words_c_nfw40.txt"},
        {"marks", 2, "utf8_marks_c_n.txt"},
        {"long", 1, "utf8_long_c_f.txt"},
        {"tabs", 0, "utf8_tabs_c.txt"},
        {"broken", 7, "utf8_broken_c_afw41.txt"},
    };
    Sandbox box;
    for (const auto& c : cases) {
        const Pair* pair = nullptr;
        for (const Pair& candidate : pairs())
            if (std::string(candidate.name) == c.pair)
                pair = &candidate;
        ASSERT_NE(pair, nullptr) << c.pair;
        const Options& options = optionSets()[c.options];
        SCOPED_TRACE(describe(*pair, options, BYTES));
        writePair(box, *pair);
        std::ifstream file(std::string(FCOMP_TEST_DIR) + "/e2e/data/" + c.expected,
                           std::ios::binary);
        ASSERT_TRUE(file.good()) << c.expected;
        std::ostringstream expected;
        expected << file.rdbuf();
        Outcome run = listing(box, options, BYTES);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, expected.str());
        // No locale named at all is the C locale too.
        Outcome unnamed = box.fcomp([&] {
            std::vector<std::string> args = options.args;
            args.push_back("a.txt");
            args.push_back("b.txt");
            return args;
        }());
        EXPECT_EQ(unnamed.out, expected.str());
    }
}

// Every pair under every option set in the C locale: the marker or the second number
// field at byte column columnWidth + 1 or + 2, as the byte rule places it.
TEST(Utf8ColumnsRuns, TheCLocaleCountsBytes) {
    Sandbox box;
    for (const Pair& pair : pairs()) {
        writePair(box, pair);
        for (const Options& options : optionSets()) {
            SCOPED_TRACE(describe(pair, options, BYTES));
            Outcome run = listing(box, options, BYTES);
            ASSERT_EQ(run.status, 0);
            const std::size_t columnWidth = static_cast<std::size_t>(options.pageWidth - 2) / 2;
            std::vector<std::string> lines = linesOf(run.out);
            for (std::size_t i = 1; i < lines.size(); ++i) {
                const std::string& line = lines[i];
                if (isRule(line, options.pageWidth))
                    continue;
                EXPECT_LE(line.size(), 2 * columnWidth + 3) << line;
                const std::size_t at = columnWidth + (options.lineNumbers ? 2 : 1);
                ASSERT_GE(line.size(), at) << line;
                if (!options.lineNumbers && line.size() > at) {
                    EXPECT_NE(std::string("|+<> ").find(line[at]), std::string::npos) << line;
                }
                EXPECT_EQ(line[at - 1], ' ') << line;
            }
        }
    }
}

// What counting columns must leave alone: the report styles (with the case and blank
// foldings, whose hashes decide which lines differ) and listings of ASCII text are the
// same bytes in C.UTF-8 as in C; and LANG alone names the locale as LC_ALL does.
TEST(Utf8ColumnsRuns, ReportsAndAsciiAreTheSameInBothLocales) {
    SKIP_WITHOUT_UTF8_LOCALE();
    const Pair cased = {"cased",
                        {"café", "CAFÉ", "Straße", "東京 都", "naïve\tx", "same"},
                        {"CAFÉ", "café", "STRASSE", "東京都", "NAÏVE x", "same"},
                        true};
    const Pair ascii = {"ascii",
                        {"short", std::string(100, 'a') + "b", "tab\there\tand\tthere", "end"},
                        {"short", std::string(90, 'c'), "tab here", "end"},
                        true};
    const std::vector<std::vector<std::string>> reportOptions = {
        {"/Wb"}, {"/Wg"}, {"/Wb", "/C"}, {"/Wb", "/C", "/S"}, {"/Wg", "/A", "/X"}};
    Sandbox box;
    for (const Pair* pair : {&cased, &pairs()[0], &pairs()[4]}) {
        writePair(box, *pair);
        for (const auto& args : reportOptions) {
            Options options = {args, 79, false};
            SCOPED_TRACE(describe(*pair, options, UTF8));
            Outcome utf8 = listing(box, options, UTF8);
            Outcome bytes = listing(box, options, BYTES);
            EXPECT_EQ(utf8.status, bytes.status);
            EXPECT_EQ(utf8.out, bytes.out);
            EXPECT_NE(utf8.out.find("A.TXT"), std::string::npos) << utf8.out;
        }
    }
    writePair(box, ascii);
    for (const Options& options : optionSets()) {
        SCOPED_TRACE(describe(ascii, options, UTF8));
        EXPECT_EQ(listing(box, options, UTF8).out, listing(box, options, BYTES).out);
    }
    writePair(box, pairs()[0]);
    const Options plain = optionSets()[0];
    const std::string byLcAll = listing(box, plain, UTF8).out;
    EXPECT_EQ(listing(box, plain, "LANG=C.UTF-8").out, byLcAll);
    EXPECT_NE(listing(box, plain, BYTES).out, byLcAll);
}

}  // namespace
