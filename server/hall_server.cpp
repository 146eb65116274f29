// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "server/hall_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <semaphore>
#include <thread>

#include "server/digest.h"
#include "server/events.h"
#include "server/pages.h"
#include "server/replay.h"

namespace {

// The posts of each address, as a bucket that fills at the rate allowed, as deep as a
// minute's posts.
class RateLimit {
public:
  explicit RateLimit(int PerMinute) : Rate(PerMinute) {}
  // Takes one token from the address's bucket, or gives false when less than one is left. At 6 a
  // minute a new address may post six times at once and then once every ten seconds.
  bool Allow(const std::string& Address) {
    if (Rate <= 0) return true;
    auto Now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> Lock(Guard);
    // The map is swept only once it is large, so that an ordinary call does not walk through every
    // address under the lock.
    if (Buckets.size() > 100000) Forget(Now);
    // A new address starts with a full bucket; for a known one try_emplace leaves the stored
    // bucket as it is.
    auto [It, New] = Buckets.try_emplace(Address, Bucket{double(Rate), Now});
    Bucket& B = It->second;
    double Minutes = std::chrono::duration<double>(Now - B.Last).count() / 60;
    B.Tokens = std::min<double>(Rate, B.Tokens + Minutes * Rate);
    // Moved on even when the post is refused, since the tokens for the time up to Now are already
    // added; otherwise the next call would add them again.
    B.Last = Now;
    if (B.Tokens < 1) return false;
    B.Tokens -= 1;
    return true;
  }

private:
  struct Bucket {
    double Tokens;
    std::chrono::steady_clock::time_point Last;
  };
  // The addresses whose bucket is full again hold nothing worth keeping.
  void Forget(std::chrono::steady_clock::time_point Now) {
    for (auto It = Buckets.begin(); It != Buckets.end();) {
      // A minute brings in Rate tokens, the whole depth, so a bucket dropped here and made anew
      // later holds the same count.
      if (Now - It->second.Last > std::chrono::minutes(1)) {
        It = Buckets.erase(It);
      } else {
        ++It;
      }
    }
  }
  int Rate;
  std::mutex Guard;
  std::map<std::string, Bucket> Buckets;
};

// Shared by the threads of all connections through Handle's Cls. Options and Hall are references
// and must outlive the daemon; Posts locks itself, and Slots counts the replays that may still
// start.
struct Context {
  const ServerOptions& Options;
  Store& Hall;
  RateLimit Posts;
  std::counting_semaphore<1024> Slots;
};

// The body of one POST, gathered over several calls of Handle. It hangs on the request's own
// pointer, and Completed frees it.
struct Upload {
  std::string Body;
  bool TooLarge = false;
};

struct Answer {
  unsigned Status = 200;
  std::string Type = "application/json";
  std::string Body;
  std::string Location = {}; // where a redirection leads
};

Answer Json(unsigned Status, std::string Body) {
  return {Status, "application/json", std::move(Body)};
}

Answer Refusal(unsigned Status, const std::string& Error) {
  return Json(Status, ErrorJson(Error));
}

// Every answer that Handle gives leaves through here, so refusals and failures carry the same
// headers as pages do.
MHD_Result Send(MHD_Connection* C, const Answer& A, const ServerOptions& Options) {
  // The library must copy the body, because the caller's Answer is usually a temporary that is
  // gone before the bytes are sent.
  MHD_Response* R = MHD_create_response_from_buffer(A.Body.size(), const_cast<char*>(A.Body.data()),
                                                    MHD_RESPMEM_MUST_COPY);
  if (!R) return MHD_NO;
  std::string Type = A.Type + (A.Type.rfind("text/", 0) == 0 ? "; charset=utf-8" : "");
  MHD_add_response_header(R, "Content-Type", Type.c_str());
  // Nothing runs in the page, nothing is framed, and it loads nothing but its style.
  MHD_add_response_header(R, "Content-Security-Policy",
                          "default-src 'none'; style-src 'self'; base-uri 'none'; "
                          "form-action 'none'; frame-ancestors 'none'");
  MHD_add_response_header(R, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(R, "Referrer-Policy", "no-referrer");
  MHD_add_response_header(R, "Cache-Control", "no-store");
  if (!A.Location.empty()) MHD_add_response_header(R, "Location", A.Location.c_str());
  if (!Options.AllowOrigin.empty())
    MHD_add_response_header(R, "Access-Control-Allow-Origin", Options.AllowOrigin.c_str());
  MHD_Result Queued = MHD_queue_response(C, A.Status, R);
  // This gives up only the function's own reference; a queued response is kept by the library
  // until it is sent.
  MHD_destroy_response(R);
  return Queued;
}

// The address that the rate limit counts by. Behind a proxy it is the last item of the header, so
// "a, b" gives "b": a proxy appends the address it saw, while the items before it may come from
// the sender. Without a usable header the connection's own address is taken.
std::string ClientAddress(MHD_Connection* C, const ServerOptions& Options) {
  if (Options.BehindProxy) {
    const char* Forwarded = MHD_lookup_connection_value(C, MHD_HEADER_KIND, "X-Forwarded-For");
    if (Forwarded) {
      std::string F = Forwarded;
      size_t Comma = F.rfind(',');
      F = F.substr(Comma == std::string::npos ? 0 : Comma + 1);
      size_t First = F.find_first_not_of(' '), Last = F.find_last_not_of(' ');
      if (First != std::string::npos) return F.substr(First, Last - First + 1);
    }
  }
  const MHD_ConnectionInfo* I = MHD_get_connection_info(C, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  // Senders whose address cannot be told all share the one bucket named "?".
  if (!I || !I->client_addr) return "?";
  char Text[INET6_ADDRSTRLEN] = "?";
  const sockaddr* A = I->client_addr;
  if (A->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(A)->sin_addr, Text, sizeof Text);
  } else if (A->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(A)->sin6_addr, Text, sizeof Text);
  }
  return Text;
}

// A whole number from Low to High in the query's Name, or Default when it is missing;
// false for anything else.
bool Argument(MHD_Connection* C, const char* Name, long long Low, long long High, long long Default,
              long long& Value) {
  const char* Text = MHD_lookup_connection_value(C, MHD_GET_ARGUMENT_KIND, Name);
  Value = Default;
  if (!Text || !*Text) return true;
  // Eighteen digits always fit a long long, so the sum below cannot overflow. A longer text is
  // refused even if its value would be in range.
  if (std::strlen(Text) > 18) return false;
  long long N = 0;
  for (const char* P = Text; *P; ++P) {
    if (*P < '0' || *P > '9') return false;
    N = N * 10 + (*P - '0');
  }
  if (N < Low || N > High) return false;
  Value = N;
  return true;
}

// Goes from the cheap steps to the dear one: the text is checked, then looked up by its hash, and
// only then replayed. Nothing is entered unless the replay finished, its results could be read and
// at least one game ranked.
Answer SendRun(Context& X, const std::string& Text) {
  RecordingCheck Check = CheckRecording(Text, X.Options.Bounds);
  if (!Check.Ok) return Refusal(422, Check.Error);
  std::string Hash = Sha256Hex(Text);
  // The hash covers the exact text, so a recording sent again byte for byte is answered from the
  // store without taking a slot.
  if (std::optional<std::vector<Entry>> Known = X.Hall.Known(Hash))
    return Json(200, RunsJson(*Known));

  ReplayRun Run;
  {
    // Waits here while all slots are taken. That holds up only this request, as each connection
    // has a thread of its own.
    X.Slots.acquire();
    // Gives the slot back at the end of the block, also when Replay throws; a slot lost on each
    // exception would in the end leave every later post waiting.
    struct Release {
      Context& X;
      ~Release() { X.Slots.release(); }
    } Done{X};
    Run = Replay(Text, X.Options.Bounds);
  }
  // A fault of the server is kept apart from one of the recording: 503 tells the sender to try
  // again, 422 that this text will not do.
  if (Run.How == ReplayRun::End::ServerFault) return Refusal(503, Run.Error);
  if (Run.How != ReplayRun::End::Finished) return Refusal(422, Run.Error);
  ReplayResults Results;
  // The event log is preferred, as it shows which entries the replay made. ReadFinalTable takes
  // the table's entries as the replay's own, which holds only when the recording brought no files.
  if (Run.HasEvents) {
    Results = ReadEvents(Run.Events, Check.ClockLine);
  } else if (!Check.CarriesFiles) {
    Results = ReadFinalTable(Run.Table, Check.ClockLine);
  } else {
    return Refusal(503, "the server's game cannot replay a recording that carries its files");
  }
  if (!Results.Readable) return Refusal(500, "the server could not read what the replay did");
  if (Results.Games.empty()) {
    if (Results.FromOutsideSaves > 0) {
      return Refusal(422, "the replay ranks no game: its ranked game went on from a saved game "
                          "made before the recording, whose board and score nothing proves");
    }
    return Refusal(422,
                   "the replay ranks no game: none of its games entered the table with a name");
  }
  // Two posts of the same text may both have passed the look-up above, so Enter can be called
  // twice with one hash; the status follows what the store reports as new.
  Entered E = X.Hall.Enter(Hash, Text, DeflateBase64Url(Text), Results.Games);
  return Json(E.AnyNew ? 201 : 200, RunsJson(E.Runs));
}

Answer Get(Context& X, MHD_Connection* C, const std::string& Url) {
  long long Level = 0, Limit = 0, Offset = 0;
  if (Url == "/" || Url == "/api/hall") {
    bool Page = Url == "/";
    // The default is not held to the range: level 0 cannot be asked for and reaches the store only
    // when no level is given.
    if (!Argument(C, "level", 1, 6, 0, Level) ||
        !Argument(C, "limit", 1, 100, Page ? 100 : 10, Limit) ||
        !Argument(C, "offset", 0, 1000000000, 0, Offset)) {
      return Refusal(400, "level is 1 to 6, limit 1 to 100 and offset a whole number");
    }
    if (!Page) {
      std::vector<Entry> List = X.Hall.Hall(int(Level), int(Limit), Offset);
      return Json(200, HallJson(List, int(Level), int(Limit), Offset));
    }
    // One entry more than the page shows tells whether another page follows, without a count of
    // the whole table. With 101 found, the last is dropped and More is true.
    std::vector<Entry> List = X.Hall.Hall(int(Level), 101, Offset);
    bool More = List.size() > 100;
    if (More) List.pop_back();
    return {200, "text/html", HallPage(List, int(Level), Offset, More, X.Options.PageUrl)};
  }
  if (Url == "/hall.css") return {200, "text/css", HallStyle};
  const std::string Runs = "/api/runs/";
  if (Url.rfind(Runs, 0) == 0) {
    // "/api/runs/12/watch" leaves "12" in Rest and "/watch" in Part; without a second slash Part
    // stays empty and the entry itself is the answer.
    std::string Rest = Url.substr(Runs.size());
    std::string Part;
    if (size_t Slash = Rest.find('/'); Slash != std::string::npos) {
      Part = Rest.substr(Slash);
      if (Part != "/recording" && Part != "/watch") return Refusal(404, "no such page");
      Rest = Rest.substr(0, Slash);
    }
    // Digits alone, and at most 18 of them, keep std::stoll from throwing, which would make a
    // mistyped link a 500 instead of a 404.
    if (Rest.empty() || Rest.size() > 18 ||
        Rest.find_first_not_of("0123456789") != std::string::npos)
      return Refusal(404, "no such entry");
    int64_t Id = std::stoll(Rest);
    if (Part == "/recording") {
      std::optional<std::string> Text = X.Hall.Recording(Id);
      if (!Text) return Refusal(404, "no such entry");
      return {200, "text/plain", *Text};
    }
    std::optional<Entry> E = X.Hall.Run(Id);
    if (!E) return Refusal(404, "no such entry");
    if (Part == "/watch") {
      Answer A = {303, "text/plain", "The game is replayed in the game's page.\n"};
      A.Location = ReplayLink(*E, X.Options.PageUrl);
      return A;
    }
    return Json(200, EntryJson(*E));
  }
  return Refusal(404, "no such page");
}

// The library calls this several times for one POST: first with the headers and *Per null, then
// for each piece of the body, and last with *DataSize at 0, when the answer is made. *Per carries
// the Upload between the calls. Other requests are answered on the first call and leave it null.
MHD_Result Handle(void* Cls, MHD_Connection* C, const char* UrlText, const char* Method,
                  const char*, const char* Data, size_t* DataSize, void** Per) {
  Context& X = *static_cast<Context*>(Cls);
  std::string Url = UrlText;
  std::string M = Method;
  // An exception must not pass into the library's C code. Those from the store or a replay end as
  // a 500, with the details on standard error and not in the answer.
  try {
    if (M == "POST" && Url == "/api/runs") {
      auto* U = static_cast<Upload*>(*Per);
      if (!U) {
        // Refused before the body is read, where the headers alone tell.
        if (!X.Posts.Allow(ClientAddress(C, X.Options)))
          return Send(C,
                      Refusal(429, "too many recordings from one address: try again in a "
                                   "minute"),
                      X.Options);
        const char* Length = MHD_lookup_connection_value(C, MHD_HEADER_KIND, "Content-Length");
        // This trusts the length only to refuse early. A chunked body names none, so the size is
        // counted again as the pieces arrive.
        if (Length && std::strtoull(Length, nullptr, 10) > LargestRecording)
          return Send(C, Refusal(413, "a recording is at most 1 MiB"), X.Options);
        const char* Type = MHD_lookup_connection_value(C, MHD_HEADER_KIND, "Content-Type");
        std::string T = Type ? Type : "";
        // Parameters are cut off first, so "text/plain;charset=UTF-8" passes.
        if (T.substr(0, T.find(';')) != "text/plain")
          return Send(C, Refusal(415, "a recording is sent as text/plain"), X.Options);
        *Per = new Upload;
        // Returning without a queued answer asks the library for the body.
        return MHD_YES;
      }
      if (*DataSize > 0) {
        // An answer cannot be queued while the body is still arriving, so the excess is dropped
        // and noted, and the refusal waits for the last call. Body never grows beyond
        // LargestRecording.
        if (U->Body.size() + *DataSize > LargestRecording) {
          U->TooLarge = true;
        } else {
          U->Body.append(Data, *DataSize);
        }
        *DataSize = 0;
        return MHD_YES;
      }
      if (U->TooLarge) return Send(C, Refusal(413, "a recording is at most 1 MiB"), X.Options);
      return Send(C, SendRun(X, U->Body), X.Options);
    }
    if (M == "GET" || M == "HEAD") return Send(C, Get(X, C, Url), X.Options);
    return Send(C, Refusal(405, "no such request"), X.Options);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "stavrek-server: %s %s: %s\n", Method, UrlText, E.what());
    return Send(C, Refusal(500, "the server failed; try again later"), X.Options);
  }
}

// Runs when a request ends in whatever way, also when the sender goes away in the middle of a
// body. For requests without an Upload the pointer is null, and delete does nothing.
void Completed(void*, MHD_Connection*, void** Per, MHD_RequestTerminationCode) {
  delete static_cast<Upload*>(*Per);
  *Per = nullptr;
}

} // namespace

// Blocks the calling thread until a signal comes. Gives 2 for an address that cannot be used, 1
// when the daemon does not start and 0 after an ordered stop.
int Serve(const ServerOptions& Options, Store& Hall) {
  std::string Host = Options.Listen, Port;
  // The last colon is the one before the port, as an IPv6 host has colons of its own. The brackets
  // around such a host come off below, because getaddrinfo takes it bare.
  size_t Colon = Host.rfind(':');
  if (Colon == std::string::npos) {
    std::fprintf(stderr, "stavrek-server: --listen takes HOST:PORT\n");
    return 2;
  }
  Port = Host.substr(Colon + 1);
  Host = Host.substr(0, Colon);
  if (Host.size() > 1 && Host.front() == '[' && Host.back() == ']')
    Host = Host.substr(1, Host.size() - 2);
  addrinfo Hints{}, *Found = nullptr;
  // With AI_PASSIVE an empty host, as in ":8080", means every local address; AI_NUMERICSERV admits
  // only a port number, no service name.
  Hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
  Hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(Host.empty() ? nullptr : Host.c_str(), Port.c_str(), &Hints, &Found) != 0 ||
      !Found) {
    std::fprintf(stderr, "stavrek-server: no such address to listen on: %s\n",
                 Options.Listen.c_str());
    return 2;
  }
  // hardware_concurrency may give 0 when it cannot tell, and no slot at all would block every
  // replay. The upper cut below is the semaphore's own maximum.
  int Slots = Options.Replays > 0
                  ? Options.Replays
                  : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  Context X{Options, Hall, RateLimit(Options.PostsPerMinute),
            std::counting_semaphore<1024>(std::min(Slots, 1024))};

  // Signals are taken by a thread of their own, never by whichever thread they land on.
  sigset_t Stop;
  sigemptyset(&Stop);
  sigaddset(&Stop, SIGINT);
  sigaddset(&Stop, SIGTERM);
  // Must come before the daemon starts, since its threads inherit this mask; sigwait below also
  // needs the signals blocked.
  pthread_sigmask(SIG_BLOCK, &Stop, nullptr);
  // A client that hangs up during an answer then causes a failed write instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  // A thread for each connection lets SendRun wait and replay without holding up the others, and
  // poll has no fixed ceiling on descriptor numbers as select does.
  unsigned Flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL;
  if (Found->ai_family == AF_INET6) Flags |= MHD_USE_IPv6;
  MHD_Daemon* D = MHD_start_daemon(
      Flags, 0, nullptr, nullptr, &Handle, &X, MHD_OPTION_SOCK_ADDR, Found->ai_addr,
      MHD_OPTION_CONNECTION_TIMEOUT, 60u, MHD_OPTION_CONNECTION_LIMIT, 512u,
      // Behind a balancer every connection comes from it.
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, Options.BehindProxy ? 0u : 64u,
      MHD_OPTION_NOTIFY_COMPLETED, &Completed, nullptr, MHD_OPTION_END);
  freeaddrinfo(Found);
  if (!D) {
    std::fprintf(stderr, "stavrek-server: cannot listen on %s\n", Options.Listen.c_str());
    return 1;
  }
  // With port 0 the system picks the port, so the bound one is asked for.
  const MHD_DaemonInfo* Info = MHD_get_daemon_info(D, MHD_DAEMON_INFO_BIND_PORT);
  std::printf("stavrek-server: listening on %s:%u\n", Host.c_str(), Info ? Info->port : 0u);
  // Into a pipe or file the line would otherwise stay in the buffer while the process waits for
  // its signal.
  std::fflush(stdout);
  int Signal = 0;
  sigwait(&Stop, &Signal);
  // Returns once the connection threads have ended, so none of them still uses X, which lives on
  // this stack.
  MHD_stop_daemon(D);
  return 0;
}
