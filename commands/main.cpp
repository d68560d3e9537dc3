// commands/main.cpp — the entry point of both programs. The build decides
// ConversionOn (zaznam sets it, zaznam-kam leaves it clear); nothing else
// differs between them.
#include "commands/commands.h"

#ifndef ZAZNAM_CONVERSION_ON
#error "the build must say whether ConversionOn is set"
#endif

int main() { RunProgram(ZAZNAM_CONVERSION_ON != 0); }
