#include <pthread.h>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <spdlog/spdlog.h>

#include "framework/log/log.h"
#include "internal/cmd/app.h"
#include "internal/cmd/ledger_audit.h"
#include "internal/cmd/migrate.h"

namespace cmd {
namespace {

constexpr const char* kUsage = "main";
constexpr const char* kBrief = "start http server";

void PrintHelp() {
  std::printf(
      "USAGE\n    %s\n\nDESCRIPTION\n    %s\n\nCOMMANDS\n"
      "    migrate    apply the schema migrations (brimlet migrate --help)\n"
      "    ledger-audit  check every reader's balance against the points ledger\n",
      kUsage, kBrief);
}

}  // namespace

int Main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "migrate") == 0) {
    return migrate::Command(argc - 1, argv + 1);
  }
  if (argc > 1 && std::strcmp(argv[1], "ledger-audit") == 0) {
    return ledger_audit::Command(argc - 1, argv + 1);
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintHelp();
      return 0;
    }
    std::fprintf(stderr, "unknown argument: %s\n\n", argv[i]);
    PrintHelp();
    return 2;
  }

  // Block the stop signals in every thread; this thread waits for them below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto config = fw::config::Config::Load();
  if (!config) {
    std::fprintf(stderr, "start-up failed: %s\n", config.error().What().c_str());
    return 1;
  }
  if (auto logged = fw::log::Init(*config); !logged) {
    std::fprintf(stderr, "start-up failed: %s\n", logged.error().What().c_str());
    return 1;
  }
  // The logger writes from a thread of its own: every way out of here writes out its queue.
  const fw::log::ShutdownAtExit log_shutdown;
  auto app = App::Build(std::move(*config));
  if (!app) {
    spdlog::error("start-up failed: {}", app.error().What());
    return 1;
  }
  if (auto started = (*app)->Start(); !started) {
    spdlog::error("start-up failed: {}", started.error().What());
    return 1;
  }
  spdlog::info("http server started on port {}", (*app)->port());

  int received = 0;
  sigwait(&stop_signals, &received);
  spdlog::info("received signal {}, stopping", received);
  (*app)->Stop();
  spdlog::info("http server stopped");
  return 0;
}

}  // namespace cmd
