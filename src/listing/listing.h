// The difference listing: side by side with markers and rule lines, or report lines.
#pragma once

class PathName;
class CompareSide;
class String;

// True when the side-by-side cells count display columns of UTF-8 text rather than
// bytes; the program entry sets it when the user's locale takes UTF-8. False at start.
extern bool cellsCountColumns;

// Prints the global difference list. 0 when printed (also when stopped at the pager);
// 1 when the line buffer cannot be allocated (the caller ends the run as fatal).
int printListing(PathName& first, CompareSide& side1, CompareSide& side2);
// Releases the listing's line buffer; safe to call when none exists.
void releaseListing();

void fitCell(char* buffer, int width, char fill);
void trimRight(char* text);
void expandTabs(String& line, int tabWidth);
