// The catalogue of packed texts, packed from their readable source at compile time.
#include "console/messages.h"

#include <cstddef>

#include "console/packed_text.h"
#include "console/text_packer.h"

namespace {

// Every packed text of the program in one constant object, so that a text is named by
// its offset in it and the catalogue needs no pointer the loader would relocate.
struct PackedCatalogue {
    // Each member is sized by the sizeof of its text, closing NUL included, because unpacking
    // stops only at a zero code. HELP_TEXT is a reference to an array, so sizeof still gives the
    // length of the whole help and not that of a pointer. A longer help line in the option table
    // thus changes this size, and the offsets of later members can move with it.
    PackedBytes<sizeof HELP_TEXT> HELP_BYTES = packText(HELP_TEXT);
    PackedBytes<sizeof USAGE_TEXT> USAGE_BYTES = packText(USAGE_TEXT);
    PackedBytes<sizeof BAD_OPTION_TEXT> BAD_OPTION_BYTES = packText(BAD_OPTION_TEXT);
    PackedBytes<sizeof NO_SUCH_PATH_TEXT> NO_SUCH_PATH_BYTES = packText(NO_SUCH_PATH_TEXT);
    PackedBytes<sizeof FILE_AGAINST_PATTERN_TEXT> FILE_AGAINST_PATTERN_BYTES =
        packText(FILE_AGAINST_PATTERN_TEXT);
    PackedBytes<sizeof NEED_FILE_TEXT> NEED_FILE_BYTES = packText(NEED_FILE_TEXT);
    PackedBytes<sizeof ARCHIVE_DAMAGED_TEXT> ARCHIVE_DAMAGED_BYTES = packText(ARCHIVE_DAMAGED_TEXT);
    PackedBytes<sizeof FILE_CHANGED_TEXT> FILE_CHANGED_BYTES = packText(FILE_CHANGED_TEXT);
    PackedBytes<sizeof DIRECTORY_UNREADABLE_TEXT> DIRECTORY_UNREADABLE_BYTES =
        packText(DIRECTORY_UNREADABLE_TEXT);
    PackedBytes<sizeof UNIFIED_LINE_END_TEXT> UNIFIED_LINE_END_BYTES =
        packText(UNIFIED_LINE_END_TEXT);
    PackedBytes<sizeof AMBIGUOUS_PATH_TEXT> AMBIGUOUS_PATH_BYTES = packText(AMBIGUOUS_PATH_TEXT);
    PackedBytes<sizeof TOO_MANY_PATHS_TEXT> TOO_MANY_PATHS_BYTES = packText(TOO_MANY_PATHS_TEXT);
    // Holds the same words as DIRECTORY_UNREADABLE_TEXT but is packed on its own, so the fatal
    // reason can be reworded without touching the warning.
    PackedBytes<sizeof FATAL_UNREADABLE_TEXT> FATAL_UNREADABLE_BYTES =
        packText(FATAL_UNREADABLE_TEXT);
    PackedBytes<sizeof FATAL_STOPPED_TEXT> FATAL_STOPPED_BYTES = packText(FATAL_STOPPED_TEXT);
    // The limits in this text and the next three are plain wording, not computed from a constant,
    // so a changed limit needs its text changed too.
    PackedBytes<sizeof FATAL_TOO_MANY_LINES_TEXT> FATAL_TOO_MANY_LINES_BYTES =
        packText(FATAL_TOO_MANY_LINES_TEXT);
    PackedBytes<sizeof FATAL_TOO_MANY_LINES_LARGE_TEXT> FATAL_TOO_MANY_LINES_LARGE_BYTES =
        packText(FATAL_TOO_MANY_LINES_LARGE_TEXT);
    PackedBytes<sizeof FATAL_TOO_LARGE_TEXT> FATAL_TOO_LARGE_BYTES = packText(FATAL_TOO_LARGE_TEXT);
    PackedBytes<sizeof FATAL_TOO_MANY_ENTRIES_TEXT> FATAL_TOO_MANY_ENTRIES_BYTES =
        packText(FATAL_TOO_MANY_ENTRIES_TEXT);
    PackedBytes<sizeof FATAL_NO_MEMORY_TEXT> FATAL_NO_MEMORY_BYTES = packText(FATAL_NO_MEMORY_TEXT);
    PackedBytes<sizeof STATUS_LOADING_TEXT> STATUS_LOADING_BYTES = packText(STATUS_LOADING_TEXT);
    PackedBytes<sizeof MORE_PROMPT_TEXT> MORE_PROMPT_BYTES = packText(MORE_PROMPT_TEXT);
    // showErase takes its count of blanks from this text's length less 2, one carriage return at
    // each end, and cuts it to the terminal's room: on 40 columns, 39 blanks over a prompt cut to
    // 39 characters. A prompt that outgrows these blanks leaves its tail on a wide screen.
    PackedBytes<sizeof MORE_ERASE_TEXT> MORE_ERASE_BYTES = packText(MORE_ERASE_TEXT);
    // Built from the option table: a plain letter N and a letter T with a value give NnT:t:, 2 + 4
    // characters and the closing NUL.
    PackedBytes<sizeof OPTION_LETTERS_TEXT> OPTION_LETTERS_BYTES = packText(OPTION_LETTERS_TEXT);
    PackedBytes<sizeof MATCHING_LINES_TEXT> MATCHING_LINES_BYTES = packText(MATCHING_LINES_TEXT);
    PackedBytes<sizeof DIR_STAGE_1_TEXT> DIR_STAGE_1_BYTES = packText(DIR_STAGE_1_TEXT);
    PackedBytes<sizeof DIR_STAGE_2_TEXT> DIR_STAGE_2_BYTES = packText(DIR_STAGE_2_TEXT);
    PackedBytes<sizeof DIR_STAGE_3_TEXT> DIR_STAGE_3_BYTES = packText(DIR_STAGE_3_TEXT);
    PackedBytes<sizeof DIR_STAGE_CONTENTS_TEXT> DIR_STAGE_CONTENTS_BYTES =
        packText(DIR_STAGE_CONTENTS_TEXT);
    PackedBytes<sizeof CONTENTS_UNREADABLE_TEXT> CONTENTS_UNREADABLE_BYTES =
        packText(CONTENTS_UNREADABLE_TEXT);
};

// The empty braces select the default member initializers, and constexpr makes their packText
// calls run in the compiler, so a text that cannot be packed there stops the build.
constexpr PackedCatalogue CATALOGUE{};

}  // namespace

// The String constructor adds a text's offset to this address to reach the first byte of its
// stream. No length goes with it, so an offset that is not the start of a stream would unpack
// wrong characters up to some chance zero code.
const unsigned char* packedCatalogue() {
    return reinterpret_cast<const unsigned char*>(&CATALOGUE);
}

// This first member lies at offset 0, so 0 names a real text; a missing text is a null PackedText
// pointer instead. Since offsetof goes by member name, reordering the members needs no change
// here.
const PackedText MSG_HELP = {offsetof(PackedCatalogue, HELP_BYTES)};
// packed_text.cpp takes the address of this object. A namespace-scope const is local to its source
// file unless an earlier declaration says extern, so a text used elsewhere needs that declaration
// in a header included above.
const PackedText MSG_USAGE = {offsetof(PackedCatalogue, USAGE_BYTES)};
const PackedText MSG_BAD_OPTION = {offsetof(PackedCatalogue, BAD_OPTION_BYTES)};
const PackedText MSG_NO_SUCH_PATH = {offsetof(PackedCatalogue, NO_SUCH_PATH_BYTES)};
const PackedText MSG_FILE_AGAINST_PATTERN = {offsetof(PackedCatalogue, FILE_AGAINST_PATTERN_BYTES)};
const PackedText MSG_NEED_FILE = {offsetof(PackedCatalogue, NEED_FILE_BYTES)};
const PackedText MSG_ARCHIVE_DAMAGED = {offsetof(PackedCatalogue, ARCHIVE_DAMAGED_BYTES)};
const PackedText MSG_FILE_CHANGED = {offsetof(PackedCatalogue, FILE_CHANGED_BYTES)};
const PackedText MSG_DIRECTORY_UNREADABLE = {offsetof(PackedCatalogue, DIRECTORY_UNREADABLE_BYTES)};
const PackedText MSG_UNIFIED_LINE_END = {offsetof(PackedCatalogue, UNIFIED_LINE_END_BYTES)};
const PackedText MSG_AMBIGUOUS_PATH = {offsetof(PackedCatalogue, AMBIGUOUS_PATH_BYTES)};
const PackedText MSG_TOO_MANY_PATHS = {offsetof(PackedCatalogue, TOO_MANY_PATHS_BYTES)};
const PackedText MSG_FATAL_UNREADABLE = {offsetof(PackedCatalogue, FATAL_UNREADABLE_BYTES)};
const PackedText MSG_FATAL_STOPPED = {offsetof(PackedCatalogue, FATAL_STOPPED_BYTES)};
const PackedText MSG_FATAL_TOO_MANY_LINES = {offsetof(PackedCatalogue, FATAL_TOO_MANY_LINES_BYTES)};
const PackedText MSG_FATAL_TOO_MANY_LINES_LARGE = {
    offsetof(PackedCatalogue, FATAL_TOO_MANY_LINES_LARGE_BYTES)};
const PackedText MSG_FATAL_TOO_LARGE = {offsetof(PackedCatalogue, FATAL_TOO_LARGE_BYTES)};
const PackedText MSG_FATAL_TOO_MANY_ENTRIES = {
    offsetof(PackedCatalogue, FATAL_TOO_MANY_ENTRIES_BYTES)};
const PackedText MSG_FATAL_NO_MEMORY = {offsetof(PackedCatalogue, FATAL_NO_MEMORY_BYTES)};
const PackedText MSG_STATUS_LOADING = {offsetof(PackedCatalogue, STATUS_LOADING_BYTES)};
// showPrompt prints this through a precision-limited string conversion, not as a format, so a
// doubled percent sign would show as two. The keys it names are tested in Pager::step and must
// change together with it.
const PackedText MSG_MORE_PROMPT = {offsetof(PackedCatalogue, MORE_PROMPT_BYTES)};
const PackedText MSG_MORE_ERASE = {offsetof(PackedCatalogue, MORE_ERASE_BYTES)};
const PackedText MSG_OPTION_LETTERS = {offsetof(PackedCatalogue, OPTION_LETTERS_BYTES)};
const PackedText MSG_MATCHING_LINES = {offsetof(PackedCatalogue, MATCHING_LINES_BYTES)};
const PackedText MSG_DIR_STAGE_1 = {offsetof(PackedCatalogue, DIR_STAGE_1_BYTES)};
const PackedText MSG_DIR_STAGE_2 = {offsetof(PackedCatalogue, DIR_STAGE_2_BYTES)};
const PackedText MSG_DIR_STAGE_3 = {offsetof(PackedCatalogue, DIR_STAGE_3_BYTES)};
const PackedText MSG_DIR_STAGE_CONTENTS = {offsetof(PackedCatalogue, DIR_STAGE_CONTENTS_BYTES)};
// Brace initialization refuses a constant that does not fit the field, so an offset too large for
// its type fails to compile rather than being cut.
const PackedText MSG_CONTENTS_UNREADABLE = {offsetof(PackedCatalogue, CONTENTS_UNREADABLE_BYTES)};
