/*
 * Prints the arguments numbered from 1, one per line.
 */
#include <stdio.h>
#include "util.h"

int main(int argc, char **argv)
{
    int i;

    /* The program name counts in argc, so 1 means no arguments. */
    if (argc < 2) {
        usage();
        return 1;
    }
    for (i = 1; i < argc; i++)
        printf("%d: %s\n", i, argv[i]);
    return 0;
}
