// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The HTTP side of the shared Hall of Fame, on libmicrohttpd.
#pragma once

#include <string>

#include "server/recording.h"
#include "server/store.h"

struct ServerOptions {
  std::string Listen = "127.0.0.1:8080"; // HOST:PORT; port 0 takes a free one
  std::string Database;                  // as OpenStore takes it
  std::string Game;                      // the game program that replays
  std::string Work;                      // where replays get their folders
  std::string PageUrl = "/play/";        // the game's page, for the #replay= links
  std::string AllowOrigin;               // an origin whose pages may send recordings
  int PostsPerMinute = 6;                // per address; 0 for no limit
  bool BehindProxy = false;              // the address is X-Forwarded-For's last
  int Replays = 0;                       // side by side; 0 for one per core
  ReplayBounds Bounds;
};

// Serves until SIGINT or SIGTERM; gives the process's exit status. Says on standard output
// where it listens, once it does.
int Serve(const ServerOptions& Options, Store& Hall);
