// The sign-off of a change on the command line: --reason, and when the
// store asks for sign-off, the password once more (from the terminal with
// its echo off, else the first line of stdin) and a reason (--reason, else
// asked on the terminal).
#ifndef QEV_HOST_CLI_SIGN_OFF_H
#define QEV_HOST_CLI_SIGN_OFF_H

#include <string>

#include "host/cli/options.h"
#include "host/store/session.h"

namespace qevstore {

// Before the change described by what ("take a sample from 1/R01/B01/A1"):
// keeps --reason in the session and, when the store asks for sign-off,
// checks the password and requires a reason. false with why not; nothing
// has changed then.
bool signOff(Session& session, const Invocation& invocation, const std::string& what, std::string* error);

}  // namespace qevstore

#endif
