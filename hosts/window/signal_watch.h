// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// SIGINT, SIGTERM and SIGHUP, taken by a thread of their own, so that a host can end the
// program wherever it waits: in a sleep of its own, through a descriptor that
// becomes readable, or in a library's wait, which a signal would not end, through a
// callback that the watching thread runs.
#pragma once

#include <cstdint>

// Starts watching, before any other thread is started, so that every thread started
// later has the signals blocked too. Woken runs on the watching thread once a signal
// came. Watching twice changes nothing.
void WatchTerminationSignals(void (*Woken)());
// A host replaced in the same process (in tests) gives the signals back as they were.
void StopWatchingTerminationSignals();
// The termination signal that came first; 0 while none has.
int TerminationSignalled();
// Readable once a termination signal came; -1 where there is no such descriptor.
int TerminationDescriptor();

// Sleeps until the monotonic clock (CLOCK_MONOTONIC, in microseconds) reaches Micros or a
// termination signal comes or, when Input is a descriptor, it has something to read.
// Whether Input had something.
bool SleepUntilMonotonic(uint64_t Micros, int Input = -1);
uint64_t MonotonicMicros();
