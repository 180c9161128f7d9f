// The end of standard output: checks that everything printed was written.
#pragma once

// Flushes and closes standard output; 1 when any write to it failed during the run or
// the flush or close fails, else 0. Nothing may be printed afterwards.
int closeStandardOutput();
