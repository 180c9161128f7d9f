// Program entry: paging decision, options, then the run driver.
int main() { return 1; }
