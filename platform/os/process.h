#pragma once
// Starting programs: elevation, opening with the desktop's default handler, the running
// program's own file. Programs are started without a shell in between, so no argument is ever
// interpreted by one; parameters are split at blanks (double quotes group words).
#include <string>
#include <string_view>
#include <vector>

#include "util/program.h"

namespace quorvel {

// Splits a parameter text into arguments at blanks; "a b" in double quotes stays one argument.
std::vector<std::string> splitParams(std::string_view params);

// Starts argv[0] (searched in PATH) with the other arguments and does not wait for it to end;
// a thread reaps it. Returns false when it could not be started.
bool startProgram(const std::vector<std::string>& argv);

// True when the process runs with administrator rights (effective user id 0).
bool isAdmin();

// Starts file (empty: the running program) with params through pkexec, which asks for the
// administrator's password. True when the request was started; never raises.
bool runElevated(std::string_view file, std::string_view params);

// Opens a file, folder or address with the desktop's handler (xdg-open); "@" starts the running
// program with params. Returns a value above 32 on success and 0 when nothing was opened
// (empty file, or the start failed); never raises.
int shellOpen(std::string_view file, std::string_view params);

}  // namespace quorvel
