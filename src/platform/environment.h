#pragma once

// What the library asks of the process it runs in besides maths and memory: one environment
// variable's value, and a line on standard error where a setting cannot be honoured.

namespace kestrafin {

// The value of the environment variable name, copied into text (size bytes, at least 1) and
// ended by a zero, cut short where longer; false where the variable is unset.
bool readEnvironment(const char* name, char* text, unsigned size);

// Writes the length characters of line, which end in a newline, to the process's standard error
// in one piece.
void writeErrorLine(const char* line, unsigned length);

}  // namespace kestrafin
