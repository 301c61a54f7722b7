// qevstore's manual page (man 1 qevstore), written from the same option
// tables as the help, so that it lists every command and option the
// program has.
#ifndef QEV_HOST_CLI_MANUAL_H
#define QEV_HOST_CLI_MANUAL_H

#include <string>

namespace qevstore {

// The page in roff (man macros).
std::string manualPage();

}  // namespace qevstore

#endif
