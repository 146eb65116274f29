// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/window/signal_watch.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

// Turns termination signals into state that waiting code can see. A single thread takes the first
// signal with sigwait, stores its number, writes a byte to a pipe and runs the callback. Sleepers
// poll the pipe's read end, so a signal cuts their sleep short.
std::atomic<int> Signalled{0};
int WakePipe[2] = {-1, -1};
// Never destroyed while it runs: the process ends with it still waiting.
std::thread* Watcher = nullptr;
std::atomic<bool> StopWatching{false};

sigset_t TerminationSignals() {
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, SIGINT);
  sigaddset(&Set, SIGTERM);
  sigaddset(&Set, SIGHUP);
  return Set;
}

} // namespace

uint64_t MonotonicMicros() {
  timespec T;
  clock_gettime(CLOCK_MONOTONIC, &T);
  return static_cast<uint64_t>(T.tv_sec) * 1000000 + static_cast<uint64_t>(T.tv_nsec) / 1000;
}

void WatchTerminationSignals(void (*Woken)()) {
  if (Watcher) return;
  if (WakePipe[0] < 0 && pipe2(WakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    WakePipe[0] = WakePipe[1] = -1;
  }
  Signalled = 0;
  StopWatching = false;
  sigset_t Set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &Set, nullptr);
  Watcher = new std::thread([Set, Woken] {
    int Got = 0;
    if (sigwait(&Set, &Got) != 0 || StopWatching) return;
    // Stored before the byte and the callback, so that whoever they wake already finds the
    // signal's number.
    Signalled = Got;
    if (WakePipe[1] >= 0 && write(WakePipe[1], "!", 1) < 0) {
      // Nothing more to do: the sleeps end at their time anyway.
    }
    if (Woken) Woken();
  });
}

void StopWatchingTerminationSignals() {
  if (!Watcher) return;
  // Set before the SIGTERM that ends sigwait, so the thread returns without recording it as a real
  // signal.
  StopWatching = true;
  pthread_kill(Watcher->native_handle(), SIGTERM);
  Watcher->join();
  delete Watcher;
  Watcher = nullptr;
  sigset_t Set = TerminationSignals();
  pthread_sigmask(SIG_UNBLOCK, &Set, nullptr);
}

int TerminationSignalled() {
  return Signalled;
}

int TerminationDescriptor() {
  return WakePipe[0];
}

bool SleepUntilMonotonic(uint64_t Micros, int Input) {
  for (;;) {
    uint64_t Now = MonotonicMicros();
    // Checked again after each wake; a time already past returns false without looking at Input.
    if (Now >= Micros || Signalled != 0) return false;
    uint64_t Left = Micros - Now;
    // Whole seconds and the rest in nanoseconds: 2500000 left gives 2 s and 500000000 ns.
    timespec Timeout{static_cast<time_t>(Left / 1000000), static_cast<long>(Left % 1000000) * 1000};
    // poll skips a negative descriptor, so without a pipe this still sleeps to its time.
    pollfd Watch[2] = {{WakePipe[0], POLLIN, 0}, {Input, POLLIN, 0}};
    int Count = Input >= 0 ? 2 : 1;
    if (ppoll(Watch, static_cast<nfds_t>(Count), &Timeout, nullptr) > 0 && Count == 2 &&
        (Watch[1].revents & POLLIN)) {
      return true;
    }
  }
}
