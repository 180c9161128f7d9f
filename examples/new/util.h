/* Prints the usage text and returns, leaving the exit status to the caller. */
void usage(void);
