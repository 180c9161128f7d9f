/*
 * Prints each argument on its own line; without arguments it prints nothing and returns 0.
 */
#include <stdio.h>
#include "util.h"

int main(int argc, char **argv)
{
    int i;

    for (i = 1; i < argc; i++)
        printf("%s\n", argv[i]);
    return 0;
}
