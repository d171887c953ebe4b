// quorvel_bench_server PORT DOCROOT: serves pages assembled by SendContent from DOCROOT/page.htm
// with twenty page variables and twenty words, and documents with an extension as files from
// DOCROOT or embedded resources, until SIGINT or SIGTERM. Used by bench/http_bench.sh;
// QUORVEL_BENCH_THREADS sets the size of the pool.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/webres.h"
#include "server/websrv1.h"

using namespace quorvel;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quorvel_bench_server PORT DOCROOT\n");
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the pool threads start

  HttpPort = std::atoi(argv[1]);
  SslPort = 0;
  HtmlPath = argv[2];
  logLine = [](const std::string&) {};  // the log is not what is measured

  TWebSrv srv;
  if (const char* t = std::getenv("QUORVEL_BENCH_THREADS")) srv.HttpSettings.threads = std::atoi(t);
  for (int i = 0; i < 20; ++i) {
    srv.vars.add("var" + std::to_string(i) + "=value of page variable " + std::to_string(i));
    srv.lang.add("word" + std::to_string(i) + "=Wort " + std::to_string(i));
  }
  bool ok = srv.Start([](TWebRes& wr) -> std::string {
    if (!wr.ext.empty()) {
      wr.sendFileRes("");
      return {};
    }
    wr.wVar("content", "<p>Assembled for " + wr.Doc + "</p>", "v", false);
    wr.SendContent(wr.rContent("page.htm", ""));
    return {};
  });
  if (!ok) return 1;
  std::printf("listening on %d\n", HttpPort);
  std::fflush(stdout);
  int sig;
  sigwait(&stop, &sig);
  srv.Stop();
  return 0;
}
