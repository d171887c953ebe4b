/*
 * Program start of brevilander: it reads the options, answers help, version and the install
 * requests before touching any folder, then sets the home folder, folders, server paths, format
 * settings and the message log. With --init-db it only creates the database. Otherwise it blocks
 * SIGTERM and SIGINT, builds the modules and runs ServiceExecute, which waits in sigwait and stops
 * the application. Usage errors exit with 2, failures and the install requests with 1, everything
 * else with 0.
 */
#include "service/brevilandermain1.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "app/schema.h"
#include "app/webunit1.h"
#include "quorvel_version.h"
#include "server/websrv1.h"
#include "tableedit/WebDb1.h"
#include "util/dialogs.h"
#include "util/folders.h"
#include "util/formatsettings.h"

namespace quorvel {

namespace {

// Printed on --help and after every usage error.
const char kUsage[] =
    "Usage: brevilander [--home DIR] [--init-db]\n"
    "       brevilander --install | --uninstall [--silent]\n"
    "       brevilander --help | --version\n"
    "\n"
    "  --home DIR  folder of quorvel.ini, html/, log/, crt/ and the database\n"
    "              (default: $QUORVEL_HOME, else the program's folder)\n"
    "  --init-db   create the database with the administrator 'admin' when there is none;\n"
    "              the password is $QUORVEL_ADMIN_PASSWORD or drawn and printed once\n"
    "Without --init-db the server runs in the foreground until SIGTERM or SIGINT.\n";

// The modules of the process, created in their order. TWebUnit only binds the references to
// the modules that follow it, and it is stopped before they go.
struct TModules {
  // Members are built top to bottom and destroyed bottom to top, so WebDb and WebSrv are destroyed
  // before WebUnit.
  TQuorvel Quorvel;
  TWebUnit WebUnit{WebSrv, WebDb};
  TWebSrv WebSrv;
  TWebDb WebDb;
};

// Leaves an existing database file alone; otherwise the password comes from
// QUORVEL_ADMIN_PASSWORD, or is drawn when that is unset or empty, and a drawn one is printed
// once. A false result from initDatabase is reported like an existing file. Every path returns 0.
int initDb() {
  const std::string file = TWebUnit::dbFileName();
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    std::printf("The database %s exists already; it was left as it is.\n", file.c_str());
    return 0;
  }
  const char* given = std::getenv("QUORVEL_ADMIN_PASSWORD");
  const bool drawn = !given || !*given;
  const std::string pw = drawn ? randomPassword() : std::string(given);
  // The error code is not checked here.
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  if (!initDatabase(file, pw)) {
    std::printf("The database %s exists already; it was left as it is.\n", file.c_str());
    return 0;
  }
  std::printf("Created the database %s.\n", file.c_str());
  if (drawn)
    std::printf("Administrator: admin, password: %s (shown only now)\n", pw.c_str());
  else
    std::printf("Administrator: admin, password from QUORVEL_ADMIN_PASSWORD\n");
  return 0;
}

}  // namespace

// Takes "--home DIR" and "--home=DIR"; a later --home replaces an earlier one. install, uninstall
// and silent are also accepted with a leading '/', and the flags may come in any order.
bool parseOptions(const std::vector<std::string>& args, TOptions& o, std::string& err) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--home") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        err = "--home needs a folder";
        return false;
      }
      o.home = args[++i];
    } else if (a.rfind("--home=", 0) == 0 && a.size() > 7) {
      o.home = a.substr(7);
    } else if (a == "--init-db") {
      o.initDb = true;
    } else if (a == "--install" || a == "/install") {
      o.install = true;
    } else if (a == "--uninstall" || a == "/uninstall") {
      o.uninstall = true;
    } else if (a == "--silent" || a == "/silent") {
      o.silent = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else {
      err = "unknown option '" + a + "'";
      return false;
    }
  }
  return true;
}

// Service is set before Start. After a failed start, or an exception from Start, Stop is still
// called before returning 1, and a missing database file gets an extra hint.
int TQuorvel::ServiceExecute(TWebUnit& wu, TWebSrv& ws) {
  ws.Service = true;
  try {
    if (!wu.Start()) {
      std::fprintf(stderr,
                   "brevilander: the server did not start (database %s; see the log in %s)\n",
                   wu.DataBase.c_str(), LogPath.c_str());
      std::error_code ec;
      if (!std::filesystem::exists(wu.DataBase, ec))
        std::fprintf(stderr, "brevilander: no database; create it with --init-db\n");
      wu.Stop();
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brevilander: %s\n", e.what());
    wu.Stop();
    return 1;
  }
  const std::vector<uint16_t> ports = ws.HttpServer.ports();
  // The first port the HTTP server listens on, else the configured HttpPort.
  const int port = ports.empty() ? HttpPort : ports.front();
  std::printf("Quorvel is running: open http://localhost:%d/\n", port);
  if (SslPort > 0) std::printf("HTTPS: https://localhost:%d/\n", SslPort);
  // Flushing makes the address appear at once when stdout is a pipe or a file.
  std::fflush(stdout);

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  int sig = 0;
  // Blocks until SIGTERM or SIGINT; this works only because both are blocked in every thread, so
  // none is delivered elsewhere.
  sigwait(&set, &sig);
  std::printf("Stopping (%s)\n", sig == SIGINT ? "SIGINT" : "SIGTERM");
  wu.Stop();
  return 0;
}

int brevilanderMain(int argc, char** argv) {
  TOptions o;
  std::string err;
  if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), o, err)) {
    std::fprintf(stderr, "brevilander: %s\n%s", err.c_str(), kUsage);
    return 2;
  }
  if (o.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (o.version) {
    std::printf("brevilander %s\n", QUORVEL_VERSION);
    return 0;
  }
  if (o.install || o.uninstall) {
    std::fprintf(stderr, "brevilander: %s is not available yet\n",
                 o.install ? "--install" : "--uninstall");
    return 1;
  }
  // --silent without --install or --uninstall is a usage error.
  if (o.silent) {
    std::fprintf(stderr, "brevilander: --silent goes with --install or --uninstall\n%s", kUsage);
    return 2;
  }

  try {
    // The home folder is set first so that the folders and paths derived next lie beneath it.
    if (!o.home.empty()) setHomeFolder(o.home);
    setupFolders();
    setupServerPaths();
    loadFormatSettings(AppPath + "quorvel.ini");
    // Messages from the dialog functions go to the server log.
    setMessageLog([](const std::string& line) { logLine(line); });
    // The database is created without building the modules or starting the server.
    if (o.initDb) return initDb();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brevilander: %s\n", e.what());
    return 1;
  }

  // Every thread started from here on inherits the mask, so only sigwait sees the signals.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // Without the mask, SIGTERM or SIGINT would end the process by default and the application would
  // not be stopped.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  TModules m;
  return m.Quorvel.ServiceExecute(m.WebUnit, m.WebSrv);
}

}  // namespace quorvel
