// A file of the text folder that reaches up to the listing.
#include "listing/listing.h"
