// A file of the compare folder that reaches up to the driver.
#include <cstdint>
#include <driver/run.h>
