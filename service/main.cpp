// brevilander: the Quorvel web server as a background service or in the foreground.
#include <cstdio>
#include <cstring>
#include <string>

#include "quorvel_version.h"

namespace {

const char kUsage[] =
    "Usage: brevilander [--home DIR] [--init-db]\n"
    "       brevilander --install | --uninstall [--silent]\n"
    "       brevilander --help | --version\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--version") {
      std::printf("brevilander %s\n", QUORVEL_VERSION);
      return 0;
    }
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::fprintf(stderr, "brevilander: unknown option '%s'\n%s", argv[i], kUsage);
    return 2;
  }
  std::fprintf(stderr, "brevilander: the server is not built yet; try --version\n");
  return 1;
}
