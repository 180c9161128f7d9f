// The character set of the user's locale, asked of the C library.
#include "platform/locale.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

// The locale is loaded as an object of its own (what setlocale(LC_CTYPE, "") would make
// the process's locale) and asked for its character set, then released: the program
// keeps running in the C locale, where its upper-casing, its blank tests and so its
// hashes of lines stay what they are in every environment.
bool hostCharsetIsUtf8() {
    locale_t named = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (named == static_cast<locale_t>(0))
        return false;
    const char* charset = nl_langinfo_l(CODESET, named);
    const bool utf8 = charset != nullptr &&
                      (strcasecmp(charset, "UTF-8") == 0 || strcasecmp(charset, "UTF8") == 0);
    freelocale(named);
    return utf8;
}
