/* Gives the version as a string literal, not a number. */
#define VERSION "1.0"
