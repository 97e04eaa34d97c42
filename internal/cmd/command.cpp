#include <malloc.h>
#include <pthread.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include <spdlog/spdlog.h>

#include "framework/log/log.h"
#include "internal/cmd/app.h"
#include "internal/cmd/ledger_audit.h"
#include "internal/cmd/migrate.h"
#include "internal/cmd/recount.h"
#include "internal/cmd/settings.h"

namespace cmd {
namespace {

constexpr const char* kUsage = "main";
constexpr const char* kBrief = "start http server";

void PrintHelp() {
  std::printf(
      "USAGE\n    %s\n\nDESCRIPTION\n    %s\n\nCOMMANDS\n"
      "    migrate    apply the schema migrations (brimlet migrate --help)\n"
      "    ledger-audit  check every reader's balance against the points ledger\n"
      "    recount    check the books' counters against their chapters and readers\n"
      "    settings   print the table of the declared settings (docs/SETTINGS.md)\n",
      kUsage, kBrief);
}

// The next of `signals` (blocked in this thread) within `limit`: its number, or 0.
int WaitForSignal(const sigset_t& signals, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    const int got = sigtimedwait(&signals, nullptr, &wait);
    if (got > 0) return got;
    if (errno != EINTR) return 0;  // EAGAIN: the time is up
  }
}

}  // namespace

int Main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "migrate") == 0) {
    return migrate::Command(argc - 1, argv + 1);
  }
  if (argc > 1 && std::strcmp(argv[1], "settings") == 0) {
    std::fputs(SettingsDocument().c_str(), stdout);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "ledger-audit") == 0) {
    return ledger_audit::Command(argc - 1, argv + 1);
  }
  if (argc > 1 && std::strcmp(argv[1], "recount") == 0) {
    return recount::Command(argc - 1, argv + 1);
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
  // Blocks of 256 KiB and more (the buffers of large bodies and answers) are mapped and unmapped
  // each on its own, so their memory goes back to the system as soon as they are freed; left to
  // itself glibc raises this bound to the largest block freed and keeps such blocks in its heap.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // One arena per core at most (glibc's default is eight per core): the event loops each keep to
  // one, and what a burst left in arenas is not spread over dozens that each keep some.
  mallopt(M_ARENA_MAX, static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));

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
  // SIGTERM (a supervisor's or a deployment's stop) drains first: /readyz answers 503 while
  // requests are still served, until the balancer has taken this process out. A further signal
  // ends the drain at once; SIGINT (Ctrl-C) stops without one.
  const auto delay = (*app)->drain_delay();
  if (received == SIGTERM && delay.count() > 0) {
    (*app)->Drain();
    spdlog::info("draining: /readyz answers 503 for {} s before the listener closes",
                 delay.count());
    if (const int again = WaitForSignal(stop_signals, delay); again > 0) {
      spdlog::info("received signal {} while draining, stopping now", again);
    }
  }
  (*app)->Stop();
  spdlog::info("http server stopped");
  return 0;
}

}  // namespace cmd
