// Tests of the locale's character set as the environment names it.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include <locale.h>

#include "platform/locale.h"

namespace {

// Each test sets or unsets these variables, calls hostCharsetIsUtf8() and checks what follows. The
// list runs from the strongest variable to the weakest, and the fixture walks it by index to save
// the values before a test and restore them after it, so one test's settings don't reach the next.
const char* const LOCALE_VARIABLES[] = {"LC_ALL", "LC_CTYPE", "LANG"};

// Keeps the locale variables of the test process and puts them back afterwards.
class LocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            const char* value = std::getenv(LOCALE_VARIABLES[i]);
            // Unset and empty are kept apart, so that TearDown unsets what was unset instead of
            // leaving an empty value.
            had[i] = value != nullptr;
            // Copied, because a later setenv may invalidate the pointer from getenv.
            saved[i] = had[i] ? value : "";
        }
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) {
            if (had[i])
                setenv(LOCALE_VARIABLES[i], saved[i].c_str(), 1);
            else
                unsetenv(LOCALE_VARIABLES[i]);
        }
    }
    bool had[3] = {};
    std::string saved[3];
};

// True when the host has the C.UTF-8 locale at all.
bool haveUtf8Locale() {
    // newlocale builds a locale object without installing it, so asking leaves the process's own
    // locale alone.
    locale_t loaded = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (loaded == static_cast<locale_t>(0))
        return false;
    freelocale(loaded);
    return true;
}

struct CharsetCase {
    const char* what;
    const char* lcAll;  // null: unset
    const char* lcCtype;
    const char* lang;
    bool expected;
};

TEST_F(LocaleTest, CharsetOfTheNamedLocale) {
    if (!haveUtf8Locale())
        GTEST_SKIP() << "no C.UTF-8 locale on this host";
    const CharsetCase cases[] = {
        {"nothing named: the C locale", nullptr, nullptr, nullptr, false},
        {"LC_ALL C.UTF-8", "C.UTF-8", nullptr, nullptr, true},
        {"LC_ALL in the other spelling", "C.utf8", nullptr, nullptr, true},
        {"LC_ALL C", "C", nullptr, nullptr, false},
        {"LC_ALL POSIX", "POSIX", nullptr, nullptr, false},
        {"LC_CTYPE alone", nullptr, "C.UTF-8", nullptr, true},
        {"LANG alone", nullptr, nullptr, "C.UTF-8", true},
        {"LC_ALL wins over LC_CTYPE", "C", "C.UTF-8", nullptr, false},
        {"LC_CTYPE wins over LANG", nullptr, "C", "C.UTF-8", false},
        {"a locale the host does not have", "xx_XX.UTF-8", nullptr, nullptr, false},
    };
    for (const CharsetCase& c : cases) {
        // Must keep the order of LOCALE_VARIABLES, since the index pairs value and name.
        const char* values[3] = {c.lcAll, c.lcCtype, c.lang};
        for (int i = 0; i < 3; ++i) {
            if (values[i] != nullptr)
                setenv(LOCALE_VARIABLES[i], values[i], 1);
            else
                unsetenv(LOCALE_VARIABLES[i]);
        }
        // The answer has to follow the environment at each call: one remembered from the first row
        // (false) would fail the second (true).
        EXPECT_EQ(hostCharsetIsUtf8(), c.expected) << c.what;
    }
}

TEST_F(LocaleTest, LeavesTheProcessInItsLocale) {
    setenv("LC_ALL", "C.UTF-8", 1);
    // A null locale only queries. The result is copied because a later setlocale call may
    // overwrite it.
    std::string before = std::setlocale(LC_CTYPE, nullptr);
    hostCharsetIsUtf8();
    EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), before);
}

}  // namespace
