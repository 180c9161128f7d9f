// A library with one writable global, the kind of state the writable-data check must
// refuse, beside constant data it must let pass.
#include <cstdint>

// Writable: the check must name it.
std::int32_t fixtureRunCounter = 1;

// Constant, held in .rodata: the check must not name it.
extern const unsigned char fixtureConstantTable[4];
const unsigned char fixtureConstantTable[4] = {1, 2, 3, 4};

// Reads both, so that neither is dropped. Returns their sum.
int fixtureReadBoth() { return fixtureRunCounter + fixtureConstantTable[0]; }
