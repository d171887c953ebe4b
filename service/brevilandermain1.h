#pragma once
// TQuorvel: the service object of brevilander. The program start (brevilanderMain) reads the
// command line, sets up the folders, creates the modules in their order (TQuorvel, TWebUnit,
// TWebSrv, TWebDb) and runs the server until SIGTERM or SIGINT; --init-db creates the database.
#include <string>
#include <vector>

namespace quorvel {

class TWebSrv;
class TWebUnit;

struct TOptions {
  std::string home;  // --home DIR; empty: QUORVEL_HOME or the program's folder
  bool initDb = false;
  bool install = false;
  bool uninstall = false;
  bool silent = false;
  bool help = false;
  bool version = false;
};

// Reads args (without the program name). False, with err naming the culprit, for an unknown
// option or a missing value.
bool parseOptions(const std::vector<std::string>& args, TOptions& o, std::string& err);

class TQuorvel {
 public:
  TQuorvel() = default;
  TQuorvel(const TQuorvel&) = delete;
  TQuorvel& operator=(const TQuorvel&) = delete;

  std::string Name = "Quorvel";
  std::string DisplayName = "Quorvel";

  // The body of the service: starts the application, prints the address to open, waits for
  // SIGTERM or SIGINT (which the caller has blocked on every thread) and stops. Returns the
  // exit code: 0 after a stop, 1 when the server did not start.
  int ServiceExecute(TWebUnit& wu, TWebSrv& ws);
};

// The whole program; returns its exit code.
int brevilanderMain(int argc, char** argv);

}  // namespace quorvel
