// Loading the two sides of a run, text files on two threads at once.
#pragma once

class CompareSide;
class ProgressDisplay;
class String;
struct Settings;

// Sets text to the loading text of side, with its name as shown before it is loaded
// (loading classifies the side, which may change its name); leaves text alone without
// a display. Without memory text is empty, and the display shows a blank line for it.
void loadingText(String& text, CompareSide& side, ProgressDisplay* display);

// Loads side 1 and then side 2 with the run's settings as the run shows it: the loading
// text of each side and its dots on the display, side 1's before side 2's, a key at a
// dot stopping the run.
// When both sides are text files, side 2 is read on a second thread while side 1 is
// read on this one; its dots are shown when side 1 is done, each where a load on this
// thread would have shown it. 0 when both are loaded; 1 when side 1 could not be
// loaded or the display asked to stop while it loaded (side 2's load is then stopped
// and waited for); 2 when side 2 could not be loaded or the display asked to stop at
// one of its dots. The failed side's loadFailure says why.
int loadBothSides(CompareSide& side1, CompareSide& side2, const Settings& settings,
                  ProgressDisplay* display);

// True when the run can skip loading and matching because its listing cannot differ
// from that of an empty difference list: no display (whose texts and dots would be
// missed), ALL_LINES off in settings (so that no equal row is listed), and two text files of the
// same bytes whose lines the line table could hold (so that the line limit still
// ends a run as before). The sides are classified as loading would classify them.
bool sidesNeedNoMatching(CompareSide& side1, CompareSide& side2, const Settings& settings,
                         ProgressDisplay* display);
