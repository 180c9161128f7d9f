// The catalogue of packed texts, packed from their readable source at compile time.
#include "console/messages.h"
#include "console/packed_text.h"
#include "console/text_packer.h"

namespace {

constexpr auto HELP_BYTES = packText(HELP_TEXT);
constexpr auto USAGE_BYTES = packText(USAGE_TEXT);
constexpr auto BAD_OPTION_BYTES = packText(BAD_OPTION_TEXT);
constexpr auto NO_SUCH_PATH_BYTES = packText(NO_SUCH_PATH_TEXT);
constexpr auto FILE_AGAINST_PATTERN_BYTES = packText(FILE_AGAINST_PATTERN_TEXT);
constexpr auto NEED_FILE_BYTES = packText(NEED_FILE_TEXT);
constexpr auto ARCHIVE_DAMAGED_BYTES = packText(ARCHIVE_DAMAGED_TEXT);
constexpr auto FILE_CHANGED_BYTES = packText(FILE_CHANGED_TEXT);
constexpr auto DIRECTORY_UNREADABLE_BYTES = packText(DIRECTORY_UNREADABLE_TEXT);
constexpr auto AMBIGUOUS_PATH_BYTES = packText(AMBIGUOUS_PATH_TEXT);
constexpr auto TOO_MANY_PATHS_BYTES = packText(TOO_MANY_PATHS_TEXT);
constexpr auto FATAL_UNREADABLE_BYTES = packText(FATAL_UNREADABLE_TEXT);
constexpr auto FATAL_STOPPED_BYTES = packText(FATAL_STOPPED_TEXT);
constexpr auto FATAL_TOO_MANY_LINES_BYTES = packText(FATAL_TOO_MANY_LINES_TEXT);
constexpr auto FATAL_TOO_MANY_ENTRIES_BYTES = packText(FATAL_TOO_MANY_ENTRIES_TEXT);
constexpr auto FATAL_NO_MEMORY_BYTES = packText(FATAL_NO_MEMORY_TEXT);
constexpr auto STATUS_LOADING_BYTES = packText(STATUS_LOADING_TEXT);
constexpr auto MORE_PROMPT_BYTES = packText(MORE_PROMPT_TEXT);
constexpr auto MORE_ERASE_BYTES = packText(MORE_ERASE_TEXT);
constexpr auto OPTION_LETTERS_BYTES = packText(OPTION_LETTERS_TEXT);
constexpr auto MATCHING_LINES_BYTES = packText(MATCHING_LINES_TEXT);
constexpr auto DIR_STAGE_1_BYTES = packText(DIR_STAGE_1_TEXT);
constexpr auto DIR_STAGE_2_BYTES = packText(DIR_STAGE_2_TEXT);
constexpr auto DIR_STAGE_3_BYTES = packText(DIR_STAGE_3_TEXT);

}  // namespace

const PackedText MSG_HELP = {HELP_BYTES.bytes};
const PackedText MSG_USAGE = {USAGE_BYTES.bytes};
const PackedText MSG_BAD_OPTION = {BAD_OPTION_BYTES.bytes};
const PackedText MSG_NO_SUCH_PATH = {NO_SUCH_PATH_BYTES.bytes};
const PackedText MSG_FILE_AGAINST_PATTERN = {FILE_AGAINST_PATTERN_BYTES.bytes};
const PackedText MSG_NEED_FILE = {NEED_FILE_BYTES.bytes};
const PackedText MSG_ARCHIVE_DAMAGED = {ARCHIVE_DAMAGED_BYTES.bytes};
const PackedText MSG_FILE_CHANGED = {FILE_CHANGED_BYTES.bytes};
const PackedText MSG_DIRECTORY_UNREADABLE = {DIRECTORY_UNREADABLE_BYTES.bytes};
const PackedText MSG_AMBIGUOUS_PATH = {AMBIGUOUS_PATH_BYTES.bytes};
const PackedText MSG_TOO_MANY_PATHS = {TOO_MANY_PATHS_BYTES.bytes};
const PackedText MSG_FATAL_UNREADABLE = {FATAL_UNREADABLE_BYTES.bytes};
const PackedText MSG_FATAL_STOPPED = {FATAL_STOPPED_BYTES.bytes};
const PackedText MSG_FATAL_TOO_MANY_LINES = {FATAL_TOO_MANY_LINES_BYTES.bytes};
const PackedText MSG_FATAL_TOO_MANY_ENTRIES = {FATAL_TOO_MANY_ENTRIES_BYTES.bytes};
const PackedText MSG_FATAL_NO_MEMORY = {FATAL_NO_MEMORY_BYTES.bytes};
const PackedText MSG_STATUS_LOADING = {STATUS_LOADING_BYTES.bytes};
const PackedText MSG_MORE_PROMPT = {MORE_PROMPT_BYTES.bytes};
const PackedText MSG_MORE_ERASE = {MORE_ERASE_BYTES.bytes};
const PackedText MSG_OPTION_LETTERS = {OPTION_LETTERS_BYTES.bytes};
const PackedText MSG_MATCHING_LINES = {MATCHING_LINES_BYTES.bytes};
const PackedText MSG_DIR_STAGE_1 = {DIR_STAGE_1_BYTES.bytes};
const PackedText MSG_DIR_STAGE_2 = {DIR_STAGE_2_BYTES.bytes};
const PackedText MSG_DIR_STAGE_3 = {DIR_STAGE_3_BYTES.bytes};
