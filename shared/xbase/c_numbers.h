// Numbers as text in the C locale, whatever locale the program runs in. A Qt program takes the
// user's locale at start-up, where the decimal separator may be ','; the numbers stored in a
// table, built into keys or printed for other programs always use '.'.
#pragma once

#include <string>

namespace xbase {

// strtod in the C locale.
double strtodC(const char* s, char** end);
// As printf's "%.*f" in the C locale.
std::string formatFixed(double v, int decimals);
// As printf's "%.*g" in the C locale.
std::string formatGeneral(double v, int precision = 15);

}  // namespace xbase
