// Tests of the check of equal rows on the bytes of their lines: forged pairs of lines
// with the same CRCs under each option that changes the normalised form, and random
// texts with such pairs planted, against a model of "equal means the same bytes".
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/diff_records.h"
#include "common/line_forger.h"
#include "common/scratch_dir.h"
#include "compare/diff_list.h"
#include "files/compare_side.h"
#include "support/alloc.h"
#include "support/settings.h"
#include "text/hashed_text_file.h"

namespace {

// The option sets that change the normalised form, and the plain one.
struct OptionSet {
    const char* name;
    std::uint16_t flags;
    int tabWidth;
};
const OptionSet OPTION_SETS[] = {
    {"plain", 0, 8},
    {"/C", IGNORE_CASE, 8},
    {"/S", IGNORE_BLANKS, 8},
    {"/B", IGNORE_TRAILING_BLANKS, 8},
    {"/X /T4", EXPAND_TABS, 4},
    {"/B /X /T3", IGNORE_TRAILING_BLANKS | EXPAND_TABS, 3},
    {"/C /S /B /X", IGNORE_CASE | IGNORE_BLANKS | IGNORE_TRAILING_BLANKS | EXPAND_TABS, 8},
};

Settings settingsFor(const OptionSet& set, int context) {
    Settings s;
    s.flags = set.flags;
    s.tabWidth = static_cast<std::int16_t>(set.tabWidth);
    s.contextLines = static_cast<std::int16_t>(context);
    return s;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Compares a.txt with b.txt as a fresh run does (context marking from program start)
// and gives the rows; with checked false, by the matching alone (compareText), as the
// rows were before the check.
std::vector<Rec> rowsOf(const Settings& settings, bool checked) {
    CompareSide side1("a.txt");
    CompareSide side2("b.txt");
    EXPECT_EQ(side1.load(&settings, nullptr), 0);
    EXPECT_EQ(side2.load(&settings, nullptr), 0);
    DiffList diffList;  // the list of a fresh run: context marking as at program start
    if (checked) {
        EXPECT_EQ(diffList.compareSides(side1, side2, &settings, nullptr), 0);
    } else {
        diffList.contextLines = settings.contextLines;
        EXPECT_EQ(diffList.compareText(side1.text, side2.text, nullptr), 0);
    }
    EXPECT_FALSE(side1.text->changedSinceLoad());
    EXPECT_FALSE(side2.text->changedSinceLoad());
    std::vector<Rec> rows = records(diffList);
    diffList.clear();
    return rows;
}

// A line of 80 letters and digits with blanks, tabs, mixed case and trailing blanks,
// so that every option has something to normalise.
std::string richLine(std::mt19937& random) {
    const char* const pieces[] = {"Brown", "fox", "JUMPS", "over", "the", "lazy", "Dog", "quick"};
    std::string line;
    while (line.size() < 80) {
        line += pieces[random() % 8];
        line += random() % 3 == 0 ? "\t" : random() % 2 ? " " : "  ";
    }
    return line + "  \t ";
}

// The bytes of a second line that shows line in another form under the options (blanks
// moved, case changed) without changing the normalised form: a test that the check
// compares normalised bytes, not the bytes as they stand.
std::string otherForm(const std::string& line, const OptionSet& set) {
    std::string other = line;
    if (set.flags & IGNORE_CASE) {
        for (char& c : other)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    if (set.flags & IGNORE_BLANKS) other = " \t" + other;
    if (set.flags & IGNORE_TRAILING_BLANKS) other += "   ";
    return other;
}

TEST(LineCheck, ForgedPairIsADifferenceWithItsContextUnderEveryOptionSet) {
    ScratchDir dir;
    std::mt19937 random(20);
    for (const OptionSet& set : OPTION_SETS) {
        SCOPED_TRACE(set.name);
        const std::string line = richLine(random);
        const std::string forged = forge::collide(line, set.flags, set.tabWidth);
        ASSERT_FALSE(forged.empty());
        ASSERT_NE(forge::normalise(line, set.flags, set.tabWidth),
                  forge::normalise(forged, set.flags, set.tabWidth));
        const Settings settings = settingsFor(set, 1);
        std::vector<std::string> text1 = {"alpha", "beta", "gamma", line, "delta", "epsilon", "zeta"};
        std::vector<std::string> text2 = text1;
        text2[3] = forged;
        ScratchDir::write("a.txt", joined(text1));
        ScratchDir::write("b.txt", joined(text2));
        {
            // The forged line loads with the hashes of the first: a real collision.
            HashedTextFile a;
            HashedTextFile b;
            ASSERT_EQ(a.load("a.txt", &settings, nullptr), 0);
            ASSERT_EQ(b.load("b.txt", &settings, nullptr), 0);
            ASSERT_EQ(a.entryAt(3)->key, b.entryAt(3)->key);
            ASSERT_EQ(a.entryAt(3)->crc32, b.entryAt(3)->crc32);
        }
        // Without the check the matching takes them for one line.
        EXPECT_NE(show(rowsOf(settings, false)).find("(3,3,0)"), std::string::npos);
        const std::vector<Rec> expected = {{0, 0, 0x00}, {1, 1, 0x00}, {2, 2, 0x40}, {3, 3, 0x41},
                                           {4, 4, 0x40}, {5, 5, 0x00}, {6, 6, 0x00}};
        EXPECT_EQ(show(rowsOf(settings, true)), show(expected));
        // So it is in the other form of the line that the options take as the same.
        text1[3] = otherForm(line, set);
        ScratchDir::write("a.txt", joined(text1));
        EXPECT_EQ(show(rowsOf(settings, true)), show(expected));
        // And the same line in that other form stays an equal row.
        text2[3] = line;
        ScratchDir::write("b.txt", joined(text2));
        EXPECT_EQ(show(rowsOf(settings, true)), show(rowsOf(settings, false)));
        EXPECT_EQ(rowsOf(settings, true)[3].flags, 0x00);
    }
}

// The rows the check must give: those of the matching, each equal row whose lines are
// not the same normalised bytes made a difference, and the context marks put where the
// differences then say. Marks are recomputed from the rows alone.
std::vector<Rec> modelRows(const std::vector<Rec>& matched, const std::vector<std::string>& text1,
                           const std::vector<std::string>& text2, const OptionSet& set,
                           int context) {
    std::vector<Rec> rows = matched;
    for (Rec& r : rows) {
        const bool equal = (r.flags & REC_DIFFERENT) == 0;
        if (equal && forge::normalise(text1[r.i1], set.flags, set.tabWidth) !=
                         forge::normalise(text2[r.i2], set.flags, set.tabWidth))
            r.flags = REC_DIFFERENT;
        r.flags &= REC_DIFFERENT;
    }
    std::vector<Rec> marked = rows;
    for (std::size_t n = 0; n < rows.size(); ++n) {
        if (rows[n].flags & REC_DIFFERENT) {
            marked[n].flags = REC_DIFFERENT | REC_SHOWN;
            continue;
        }
        for (int k = -context; k <= context; ++k) {
            const long m = static_cast<long>(n) + k;
            if (m >= 0 && m < static_cast<long>(rows.size()) && (rows[m].flags & REC_DIFFERENT))
                marked[n].flags = REC_SHOWN;
        }
    }
    return marked;
}

TEST(LineCheck, RandomTextsWithPlantedCollisionsAgainstTheModel) {
    ScratchDir dir;
    std::mt19937 random(2020);
    // A pool of lines, each with a forged twin per option set.
    std::vector<std::string> pool;
    for (int i = 0; i < 12; ++i) pool.push_back(richLine(random));
    int planted = 0;
    for (int round = 0; round < 120; ++round) {
        const OptionSet& set = OPTION_SETS[round % (sizeof OPTION_SETS / sizeof OPTION_SETS[0])];
        const int context = static_cast<int>(random() % 3);
        SCOPED_TRACE(std::string(set.name) + " round " + std::to_string(round));
        std::vector<std::string> text1;
        const int count = 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < count; ++i)
            text1.push_back(random() % 4 == 0 ? pool[random() % pool.size()]
                                              : "line " + std::to_string(random() % 40));
        std::vector<std::string> text2;
        for (const std::string& line : text1) {
            const unsigned roll = random() % 20;
            if (roll == 0) continue;                       // deleted
            if (roll == 1) text2.push_back("inserted");    // inserted before
            if (roll <= 4 && line.size() > 60) {           // a collision planted
                text2.push_back(forge::collide(line, set.flags, set.tabWidth));
                ++planted;
            } else if (roll == 5) {
                text2.push_back(line + " changed");
            } else {
                text2.push_back(line);
            }
        }
        ScratchDir::write("a.txt", joined(text1));
        ScratchDir::write("b.txt", joined(text2));
        const Settings settings = settingsFor(set, context);
        const std::vector<Rec> matched = rowsOf(settings, false);
        const std::vector<Rec> checked = rowsOf(settings, true);
        EXPECT_EQ(show(checked), show(modelRows(matched, text1, text2, set, context)));
    }
    EXPECT_GT(planted, 100);
}

// A list long enough to be checked in four parts at once, with forged pairs at its
// start, at its end and on the rows where parts meet: the same rows as the model.
TEST(LineCheck, LongListCheckedInPartsAgainstTheModel) {
    ScratchDir dir;
    const OptionSet& set = OPTION_SETS[0];
    const int count = 600000;  // 4 parts of 150,000 rows
    std::vector<std::string> text1;
    text1.reserve(count);
    for (int i = 0; i < count; ++i) text1.push_back("line " + std::to_string(i));
    std::vector<std::string> text2 = text1;
    text2[77] = "changed";
    std::mt19937 random(4);
    for (int at : {0, 149999, 150000, 300000, 450001, count - 1}) {
        text1[at] = richLine(random);
        text2[at] = forge::collide(text1[at], set.flags, set.tabWidth);
    }
    ScratchDir::write("a.txt", joined(text1));
    ScratchDir::write("b.txt", joined(text2));
    const Settings settings = settingsFor(set, 2);
    const std::vector<Rec> matched = rowsOf(settings, false);
    const std::vector<Rec> checked = rowsOf(settings, true);
    const std::vector<Rec> model = modelRows(matched, text1, text2, set, 2);
    ASSERT_EQ(checked.size(), model.size());
    int wrong = 0;
    for (std::size_t n = 0; n < model.size(); ++n) wrong += checked[n] == model[n] ? 0 : 1;
    EXPECT_EQ(wrong, 0);
    int differences = 0;
    for (const Rec& r : checked) differences += r.flags & REC_DIFFERENT;
    EXPECT_EQ(differences, 7);
}

TEST(LineCheck, ListWithoutCollisionsIsLeftAsItIsAndNothingLeaks) {
    ScratchDir dir;
    ScratchDir::write("a.txt", "one\ntwo\nthree\r\nfour\n");
    ScratchDir::write("b.txt", "one\r\nTWO\nthree\nfour");
    const long live = liveAllocations();
    for (const OptionSet& set : OPTION_SETS) {
        SCOPED_TRACE(set.name);
        const Settings settings = settingsFor(set, 1);
        EXPECT_EQ(show(rowsOf(settings, true)), show(rowsOf(settings, false)));
    }
    EXPECT_EQ(liveAllocations(), live);
}

}  // namespace
