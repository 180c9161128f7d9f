// The one settings record of a run and the report style, with their defaults.
#include "support/settings.h"

Settings settings;
ReportStyle reportStyle = SideBySide;
