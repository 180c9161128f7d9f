// The character set of the user's locale.
#pragma once

// True when the locale the environment names for character classes (LC_ALL, else
// LC_CTYPE, else LANG) uses the UTF-8 character set. The process's own locale is left
// as it is (the C locale), so that no character class or case mapping of the program
// changes. False when the named locale does not exist or cannot be loaded.
bool hostCharsetIsUtf8();
