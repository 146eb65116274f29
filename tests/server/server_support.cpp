// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "tests/server/server_support.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nettle/base64.h>
#include <nlohmann/json.hpp>

#include "tests/support/scratch.h"

namespace {

// Gives the server tests their processes, their HTTP calls and their made-up input. The HTTP calls
// go through Request, which fills a Reply by way of the two libcurl callbacks. ServerProcess forks
// the server and learns its port from the first line it prints, so the URL is known once the
// constructor returns. PostgresCluster runs the database tools through Run, whose empty result
// means success, and its URLs are valid only while the cluster object lives. The remaining helpers
// build recordings, score tables and Base64 text in memory.
size_t Collect(char* Data, size_t Size, size_t Count, void* To) {
  static_cast<std::string*>(To)->append(Data, Size * Count);
  return Size * Count;
}

// libcurl hands over one whole header line per call, the status line and the closing blank line
// included, so Headers holds those too. Returning any other count than the one received would
// abort the transfer.
size_t CollectHeader(char* Data, size_t Size, size_t Count, void* To) {
  std::string Line(Data, Size * Count);
  while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r')) Line.pop_back();
  static_cast<std::vector<std::string>*>(To)->push_back(Line);
  return Size * Count;
}

// A null Body makes a GET, any other a POST. Status stays 0 when the transfer itself fails, which
// sets that apart from an HTTP error.
Reply Request(const std::string& Url, const std::string* Body, const std::string& Type) {
  static const bool Ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)Ready;
  Reply R;
  CURL* C = curl_easy_init();
  curl_slist* Headers = nullptr;
  curl_easy_setopt(C, CURLOPT_URL, Url.c_str());
  curl_easy_setopt(C, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(C, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(C, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(C, CURLOPT_WRITEDATA, &R.Body);
  curl_easy_setopt(C, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(C, CURLOPT_HEADERDATA, &R.Headers);
  if (Body) {
    curl_easy_setopt(C, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the bytes, so Body must live until the transfer
    // is over. The explicit size lets a body hold NUL bytes.
    curl_easy_setopt(C, CURLOPT_POSTFIELDS, Body->data());
    curl_easy_setopt(C, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Body->size()));
    Headers = curl_slist_append(Headers, ("Content-Type: " + Type).c_str());
    // No wait for a 100 Continue that a refusal never sends.
    Headers = curl_slist_append(Headers, "Expect:");
    curl_easy_setopt(C, CURLOPT_HTTPHEADER, Headers);
  }
  if (curl_easy_perform(C) == CURLE_OK) curl_easy_getinfo(C, CURLINFO_RESPONSE_CODE, &R.Status);
  curl_slist_free_all(Headers);
  curl_easy_cleanup(C);
  return R;
}

// Returns an empty string when the command exits with 0, otherwise its first word and all it
// printed. The output is read to its end before pclose, so a talkative command can't block on a
// full pipe.
std::string Run(const std::vector<std::string>& Command) {
  std::string Line;
  for (const std::string& Word : Command) Line += "'" + Word + "' ";
  Line += "2>&1";
  FILE* P = popen(Line.c_str(), "r");
  if (!P) return "cannot run " + Command[0];
  std::string Out;
  char Buffer[4096];
  size_t N;
  while ((N = fread(Buffer, 1, sizeof Buffer, P)) > 0) Out.append(Buffer, N);
  int Status = pclose(P);
  return Status == 0 ? std::string() : Command[0] + " failed: " + Out;
}

} // namespace

std::string Reply::Header(const std::string& Name) const {
  for (const std::string& H : Headers) {
    // The colon must follow the name at once, so "Content" does not match "Content-Type:
    // text/plain". Case is ignored, and the first match wins.
    if (H.size() > Name.size() && strncasecmp(H.c_str(), Name.c_str(), Name.size()) == 0 &&
        H[Name.size()] == ':') {
      return H.substr(H.find_first_not_of(' ', Name.size() + 1));
    }
  }
  return {};
}

Reply HttpGet(const std::string& Url) {
  return Request(Url, nullptr, {});
}

Reply HttpPost(const std::string& Url, const std::string& Body, const std::string& Type) {
  return Request(Url, &Body, Type);
}

// Binding to port 0 makes the system choose, and getsockname reads the choice back. The socket is
// closed again, so the port is not reserved for the caller.
int FreePort() {
  int S = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A);
  socklen_t Size = sizeof A;
  getsockname(S, reinterpret_cast<sockaddr*>(&A), &Size);
  close(S);
  return ntohs(A.sin_port);
}

ServerProcess::ServerProcess(const std::string& Database, const std::vector<std::string>& Extra) {
  static int Count = 0;
  // The process id and the counter keep apart the files of tests running at once and of several
  // servers in one test.
  ErrorFile = std::string(STAVREK_TEST_SCRATCH) + "/server-errors-" + std::to_string(getpid()) +
              "-" + std::to_string(Count++);
  std::filesystem::create_directories(STAVREK_TEST_SCRATCH);
  std::vector<std::string> Args = {STAVREK_SERVER_BINARY, "--listen", "127.0.0.1:0", "--database",
                                   Database};
  Args.insert(Args.end(), Extra.begin(), Extra.end());
  std::vector<char*> Argv;
  // These pointers lead into the strings of Args, which must not change between here and execv.
  for (std::string& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  int Out[2];
  if (pipe(Out) != 0) throw std::runtime_error("pipe");
  Pid = fork();
  if (Pid == 0) {
    // A test that dies leaves no server behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(Out[1], 1);
    int E = open(ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(E, 2);
    close(Out[0]);
    execv(Argv[0], Argv.data());
    _exit(127);
  }
  // With the parent's copy of the write end closed, a server that dies early ends the read loop
  // below instead of hanging it.
  close(Out[1]);
  // Its first line says where it listens, once it does.
  std::string Line;
  char C;
  while (read(Out[0], &C, 1) == 1 && C != '\n') Line += C;
  close(Out[0]);
  size_t Colon = Line.rfind(':');
  if (Line.find("listening on") == std::string::npos || Colon == std::string::npos) {
    // The destructor does not run when a constructor throws, so the child is killed and reaped
    // here. Waiting first also means that its error output is complete when Errors reads it.
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
    throw std::runtime_error("stavrek-server did not start: " + Errors());
  }
  Base = "http://127.0.0.1:" + Line.substr(Colon + 1);
}

ServerProcess::~ServerProcess() {
  if (Pid > 0) {
    kill(Pid, SIGTERM);
    int Status;
    waitpid(Pid, &Status, 0);
  }
  std::remove(ErrorFile.c_str());
}

std::string ServerProcess::Errors() const {
  return ReadWholeFile(ErrorFile);
}

PostgresCluster::PostgresCluster() {
  // The newest version that has an initdb wins.
  for (const char* Version : {"17", "16", "15", "14", "13"}) {
    std::string Each = std::string("/usr/lib/postgresql/") + Version + "/bin";
    if (access((Each + "/initdb").c_str(), X_OK) == 0) {
      Bin = Each;
      break;
    }
  }
  if (Bin.empty()) {
    Problem = "PostgreSQL is not installed (Debian's postgresql package)";
    return;
  }
  // Outside the build folder, which an unprivileged user may not reach.
  char Template[] = "/tmp/stavrek-postgres-XXXXXX";
  if (!mkdtemp(Template)) {
    Problem = "no scratch folder";
    return;
  }
  Folder = Template;
  std::vector<std::string> As;
  if (geteuid() == 0) {
    passwd* Nobody = getpwnam("nobody");
    // The folder belongs to root at this point, and nobody must be able to write the cluster into
    // it.
    if (!Nobody || chown(Folder.c_str(), Nobody->pw_uid, Nobody->pw_gid) != 0) {
      Problem = "no user nobody to run PostgreSQL as";
      return;
    }
    As = {"runuser", "-u", "nobody", "--"};
  }
  Port = FreePort();
  auto AsUser = [&](std::vector<std::string> Command) {
    Command.insert(Command.begin(), As.begin(), As.end());
    return Run(Command);
  };
  Problem = AsUser({Bin + "/initdb", "-D", Folder + "/data", "-U", "stavrek", "-A", "trust",
                    "--no-sync", "-E", "UTF8", "--locale=C"});
  if (!Problem.empty()) return;
  // The -w makes pg_ctl wait until the server is up, so connections work as soon as the
  // constructor is done. The socket goes into the scratch folder too, and fsync can be off because
  // the data is thrown away.
  Problem =
      AsUser({Bin + "/pg_ctl", "-D", Folder + "/data", "-l", Folder + "/log", "-w", "-s", "-o",
              "-p " + std::to_string(Port) + " -k " + Folder +
                  " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200",
              "start"});
  Started = Problem.empty();
}

// This also runs after a constructor that returned early with a Problem, hence the checks on
// Started and Folder. The server is stopped before its files are removed, and the error code keeps
// a failed removal from throwing.
PostgresCluster::~PostgresCluster() {
  if (Started) {
    std::vector<std::string> Command = {
        Bin + "/pg_ctl", "-D", Folder + "/data", "-m", "immediate", "-w", "-s", "stop"};
    if (geteuid() == 0) Command.insert(Command.begin(), {"runuser", "-u", "nobody", "--"});
    Run(Command);
  }
  std::error_code E;
  if (!Folder.empty()) std::filesystem::remove_all(Folder, E);
}

std::string PostgresCluster::NewDatabase() {
  // The first database is hall1, and the number keeps each name unique within the cluster.
  std::string Name = "hall" + std::to_string(++Databases);
  std::string Error = Run({"psql", "-h", "127.0.0.1", "-p", std::to_string(Port), "-U", "stavrek",
                           "-d", "postgres", "-X", "-q", "-c", "CREATE DATABASE " + Name});
  if (!Error.empty()) throw std::runtime_error(Error);
  return "postgresql://stavrek@127.0.0.1:" + std::to_string(Port) + "/" + Name;
}

std::string CorpusRecording(const std::string& Folder) {
  return ReadWholeFile(std::string(STAVREK_RECORDINGS) + "/" + Folder + "/session.txt");
}

std::string RankedRecording(const std::string& Name) {
  std::string Corpus = CorpusRecording("10-name-entry");
  // Up to the game's end and the wait for the name prompt; then the name typed over the
  // preset, which HOME and twenty DELs clear.
  size_t Cut = Corpus.find("wait 600ms\n");
  if (Cut == std::string::npos) throw std::runtime_error("the corpus's ranked game is not there");
  // 11 is the length of "wait 600ms" with its line feed, so the cut keeps that line. For the name
  // "Al" the typed line becomes "code 65 108 13", its 13 being ENTER.
  std::string R = Corpus.substr(0, Cut + 11) + "code 0 71";
  for (int i = 0; i < 20; ++i) R += " 0 83";
  R += "\ncode";
  for (unsigned char C : Name) R += " " + std::to_string(C);
  R += " 13\nwait 400ms\ncode 0 80 0 80 0 80 0 80 13\n";
  return R;
}

// Searches breadth first, so the shallowest field wins: id in {"a":{"id":1},"id":2} gives "2".
// Text that does not parse becomes a discarded value, which is no object, and the result is empty.
std::string JsonField(const std::string& Text, const std::string& Field) {
  nlohmann::json J = nlohmann::json::parse(Text, nullptr, false);
  std::vector<nlohmann::json*> Open = {&J};
  while (!Open.empty()) {
    nlohmann::json* Each = Open.front();
    Open.erase(Open.begin());
    if (Each->is_object() && Each->contains(Field)) {
      nlohmann::json& V = (*Each)[Field];
      // A string comes back without its quotes, any other value as JSON text.
      return V.is_string() ? V.get<std::string>() : V.dump();
    }
    if (Each->is_structured()) {
      for (auto& Item : *Each) Open.push_back(&Item);
    }
  }
  return {};
}

bool GameWritesEvents() {
  ScratchFolder Folder;
  std::string Script = Folder.File("script.txt");
  // A game started and ended: the play screen's mode is an event whatever else is.
  std::ofstream(Script) << "clock 12:00:00.00\ncode 13\nwait 100ms\ncode 27\nwait 600ms\ncode 27\n";
  std::string Program = Folder.File("stavrek");
  std::filesystem::copy_file(STAVREK_BINARY_FOR_SERVER, Program);
  std::string Command = "cd '" + Folder.Dir() +
                        "' && env -i STAVREK_SCRIPT=script.txt "
                        "STAVREK_EVENTS='" +
                        Folder.File("events.log") + "' ./stavrek >/dev/null 2>&1";
  // Only a shell that could not be started counts here. The program's exit status is ignored, as
  // the log's existence decides.
  if (std::system(Command.c_str()) < 0) return false;
  return std::filesystem::exists(Folder.File("events.log"));
}

std::string Base64Text(const std::string& Bytes) {
  // Base64 takes four characters for each three bytes begun, so 4 bytes need 8. The raw encoder
  // adds no terminator.
  std::string Text(BASE64_ENCODE_RAW_LENGTH(Bytes.size()), '\0');
  base64_encode_raw(Text.data(), Bytes.size(), reinterpret_cast<const uint8_t*>(Bytes.data()));
  return Text;
}

// An entry is 28 bytes: the score in four, lowest first (1600 is 64, 6, 0, 0), the name's length,
// 20 bytes of name, the level, and the time in two. Name may thus have at most 20 bytes.
std::string TableOf(int32_t Score, const std::string& Name) {
  std::string B(280, '\0');
  for (size_t i = 0; i < 10; ++i) {
    char* P = B.data() + 28 * i;
    for (int k = 0; k < 4; ++k) P[k] = static_cast<char>(static_cast<uint32_t>(Score) >> (8 * k));
    P[4] = static_cast<char>(Name.size());
    std::memcpy(P + 5, Name.data(), Name.size());
    P[25] = 2;
    P[26] = 5;
  }
  return B;
}
