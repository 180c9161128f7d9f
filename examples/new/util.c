/*
 * Prints the one-line usage text to standard output; puts adds the newline.
 */
#include <stdio.h>
#include "util.h"

void usage(void)
{
    puts("usage: echo ARG...");
}
