// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Failing file operations, one at a time, through a whole session on the scripted console:
// start-up, a ranked game saved and loaded, the name and the table write, quitting, and a
// second start-up that reads the table back. Each operation of a fault-free session fails
// in turn, with each error a disk gives, from each state of the files that start-up knows.
//
// Each failure must either end the program with the run-time error report, or leave it
// running to the end of the script; and whichever it does, the high-score table and the
// saved game on the disk must be whole and must be the ones the player had or the ones the
// session wrote. A fault-free start-up after each run must start from whatever was left.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The errors a failing operation gives, as this host's file services report a disk that
// fails: a full disk (no space, no directory entry) is 101 for a create or an open as much
// as for a write, a refused file is 5, and a disk that fails to read or write is 162.
struct DiskError {
  uint8_t Code;
  const char* Name;
};
constexpr DiskError Errors[] = {{101, "no space"}, {5, "access denied"}, {162, "I/O error"}};

enum class Stage { StartUp, Save, Load, TableWrite, Shutdown };
enum class Outcome { Report, GoesOn, ReportOrGoesOn };

struct Rule {
  Stage Where;
  const char* Name;
  Outcome Must;
};

// What a failing operation must lead to, by the part of the session it belongs to.
constexpr Rule Rules[] = {
    // Its strict steps end the program before the menu; a failing tested open, or the
    // attribute change whose failure nobody hears of, sends it on along another path,
    // which must keep whatever table there was. Which of them the Nth operation is
    // depends on the files found, so the table on the disk decides here.
    {Stage::StartUp, "start-up", Outcome::ReportOrGoesOn},
    // Neither key may end the program or cost the game in hand.
    {Stage::Save, "ALT+S", Outcome::GoesOn},
    {Stage::Load, "ALT+L", Outcome::GoesOn},
    // A ranked result that cannot be written must not pass unnoticed. A failing look at
    // the table on the disk (another copy may have written it) goes on with the table in
    // memory, and then the result must be in the file.
    {Stage::TableWrite, "the table write after a ranked game", Outcome::ReportOrGoesOn},
    {Stage::Shutdown, "shutdown's close", Outcome::Report},
};

const Rule& RuleOf(Stage Where) {
  return *std::find_if(std::begin(Rules), std::end(Rules),
                       [Where](const Rule& R) { return R.Where == Where; });
}

// The lines that take a run through one stage, after those of the stages before it.
struct Step {
  Stage Where;
  std::string Lines;
};

// A game of 600 points, place 1 of every table here, saved and loaded before its end.
const std::vector<Step> FirstRun = {
    {Stage::StartUp, ""},
    {Stage::Save, "key ENTER\n" + Block(0, 9, 13) + Block(1, 6, 14) + Block(0, 8, 13) +
                      Block(0, 6, 11) + Block(1, 8, 10) + "key ALT+S\n"},
    {Stage::Load, "key ALT+L\n"},
    {Stage::TableWrite, "key ESC\ntype Tester\nkey ENTER\n"},
    {Stage::Shutdown, "key ESC\n"},
};
// The next start-up: the Hall of Fame from the table read back, then quitting.
const std::vector<Step> SecondRun = {
    {Stage::StartUp, ""},
    {Stage::Shutdown, "key DOWN DOWN ENTER\ntext fame.txt\nkey ESC\nkey ESC\n"},
};
const std::vector<Step>* const RunSteps[] = {&FirstRun, &SecondRun};

std::string ScriptThrough(const std::vector<Step>& Steps, size_t Last) {
  std::string Script;
  for (size_t i = 0; i <= Last; ++i) Script += Steps[i].Lines;
  return Script;
}

std::string WholeScript(const std::vector<Step>& Steps) {
  return ScriptThrough(Steps, Steps.size() - 1);
}

// ---- Files -----------------------------------------------------------------------

constexpr const char* TableName = "STAVREK.HSC";
constexpr const char* ConvertingName = "STAVREK.$$$";
constexpr const char* DamagedName = "STAVREK.BAD";
constexpr const char* SavedName = "STATE.STV";
constexpr const char* SavingName = "STATE.$$$";
constexpr const char* WritingName = "STAVREK.TMP";

void PutInt32(Bytes& B, int32_t V) {
  for (int i = 0; i < 4; ++i)
    B.push_back(static_cast<uint8_t>(static_cast<uint32_t>(V) >> (8 * i)));
}

int32_t GetInt32(const Bytes& B, size_t At) {
  uint32_t V = 0;
  for (int i = 0; i < 4; ++i) V |= uint32_t(B.at(At + i)) << (8 * i);
  return static_cast<int32_t>(V);
}

void PutName(Bytes& B, const std::string& Name) {
  B.push_back(static_cast<uint8_t>(Name.size()));
  for (size_t i = 0; i < 20; ++i) B.push_back(i < Name.size() ? Name[i] : 0);
}

// Ten entries below 600 points with levels and times, unlike any the program makes.
Bytes CurrentTable() {
  Bytes B;
  for (int i = 0; i < 10; ++i) {
    PutInt32(B, 550 - 50 * i);
    PutName(B, "Player " + std::to_string(i + 1));
    B.push_back(static_cast<uint8_t>(1 + i % 6));
    B.push_back(static_cast<uint8_t>(30 + i));
    B.push_back(1);
  }
  return B;
}

Bytes OlderTable() {
  Bytes B;
  for (int i = 0; i < 10; ++i) {
    PutInt32(B, 500 - 40 * i);
    PutName(B, "Old timer " + std::to_string(i + 1));
  }
  return B;
}

Bytes DefaultTable() {
  Bytes B;
  for (int i = 0; i < 10; ++i) {
    PutInt32(B, 0);
    PutName(B, "The Unknown Champion");
    B.insert(B.end(), {1, 0, 0});
  }
  return B;
}

// A saved game of an earlier session: 700 points, tiles away from the top-left.
constexpr int32_t EarlierScore = 700;
Bytes EarlierSave() {
  Bytes R(226, ' ');
  R[18 * 10 + 1] = 'a';
  R[18 * 10 + 2] = 'b';
  R[18 * 9 + 16] = 'c';
  R.resize(216);
  PutInt32(R, EarlierScore);
  R.push_back(1);
  PutInt32(R, 910);
  R.push_back(0);
  return R;
}

// Whether Table is Base after a ranked game of this session: "Tester", level 1, with the
// game's 600 points or the earlier save's, in place 1, the rest moved down by one.
bool RankedOver(const std::optional<Bytes>& Table, const Bytes& Base) {
  if (!Table || Table->size() != 280 || Base.size() != 280) return false;
  const Bytes& T = *Table;
  int32_t Points = GetInt32(T, 0);
  Bytes Name(T.begin() + 4, T.begin() + 25);
  Bytes Want = {6, 'T', 'e', 's', 't', 'e', 'r'};
  Want.resize(21, 0);
  return (Points == 600 || Points == EarlierScore) && Name == Want && T[25] == 1 &&
         std::equal(T.begin() + 28, T.end(), Base.begin());
}

struct Scenario {
  const char* Name;
  std::optional<Bytes> Table; // STAVREK.HSC before the session
  std::optional<Bytes> Saved; // STATE.STV before the session
};

const Scenario Scenarios[] = {
    {"a new folder", std::nullopt, std::nullopt},
    {"an older 250-byte table", OlderTable(), std::nullopt},
    {"a table and a saved game", CurrentTable(), EarlierSave()},
};

void Prepare(const Scratch& S, const Scenario& Sc) {
  if (Sc.Table) S.Write(TableName, *Sc.Table);
  if (Sc.Saved) S.Write(SavedName, *Sc.Saved);
}

std::optional<Bytes> FileOf(const Scratch& S, const char* Name) {
  if (!S.Exists(Name)) return std::nullopt;
  return S.Bytes(Name);
}

// ---- Running -------------------------------------------------------------------

struct Fault {
  uint32_t At;
  uint8_t Code;
};

struct Finished {
  int Status = -1;
  std::string Errors;
  uint32_t Operations = 0; // as the program counted them
};

// Runs the program in S on Script, with the fault F injected.
Finished Spawn(const Scratch& S, const std::string& Script, std::optional<Fault> F) {
  std::vector<std::pair<std::string, std::string>> Env;
  if (F) {
    Env = {{"STAVREK_FAULT_AT", std::to_string(F->At)},
           {"STAVREK_FAULT_CODE", std::to_string(F->Code)}};
  }
  GameRun Run = S.Run(Script, Env);
  Finished R{Run.Status, Run.Errors};
  std::string::size_type At = R.Errors.rfind("file operations: ");
  if (At != std::string::npos) R.Operations = std::stoul(R.Errors.substr(At + 17));
  return R;
}

bool HasReport(const Finished& R) {
  return R.Errors.find("run-time error") != std::string::npos;
}

bool ReportsCode(const Finished& R, uint8_t Code) {
  return R.Status == Code &&
         R.Errors.find("Stavrek run-time error " + std::to_string(Code) + ":") != std::string::npos;
}

// ---- The fault-free session ------------------------------------------------------

struct Reference {
  // Operations counted up to the end of each stage of each run, in the order of its steps.
  std::vector<uint32_t> Through[2];
  Bytes StartTable; // STAVREK.HSC as start-up leaves it: new, converted or as it was
  Bytes NewSave;    // STATE.STV as the session's ALT+S writes it
  int Runs = 0;
};

// Each stage is run to its end with the script stopping there, which ends the program at
// its next key without another file operation, so that its count marks the stage's end.
Reference Measure(const Scenario& Sc) {
  Reference Ref;
  for (size_t Run = 0; Run < 2; ++Run) {
    const std::vector<Step>& Steps = *RunSteps[Run];
    for (size_t i = 0; i < Steps.size(); ++i) {
      Scratch S(STAVREK_FAULTY_BINARY);
      Prepare(S, Sc);
      if (Run == 1) {
        Finished First = Spawn(S, WholeScript(FirstRun), std::nullopt);
        ++Ref.Runs;
        EXPECT_EQ(First.Status, 0) << First.Errors;
      }
      ++Ref.Runs;
      bool Whole = i + 1 == Steps.size();
      Finished R = Spawn(S, ScriptThrough(Steps, i), std::nullopt);
      EXPECT_EQ(R.Status, Whole ? 0 : 255) << Sc.Name << ", run " << Run + 1 << ": " << R.Errors;
      EXPECT_GT(R.Operations, Ref.Through[Run].empty() ? 0u : Ref.Through[Run].back())
          << Sc.Name << ": " << RuleOf(Steps[i].Where).Name << " of run " << Run + 1
          << " does no file operation";
      Ref.Through[Run].push_back(R.Operations);
      if (Run == 0 && i == 0) Ref.StartTable = S.Bytes(TableName);
      if (Run == 0 && Whole) {
        Ref.NewSave = S.Bytes(SavedName);
        EXPECT_TRUE(RankedOver(S.Bytes(TableName), Ref.StartTable)) << Sc.Name;
      }
    }
  }
  EXPECT_EQ(Ref.StartTable.size(), 280u) << Sc.Name;
  EXPECT_EQ(Ref.NewSave.size(), 226u) << Sc.Name;
  return Ref;
}

// ---- One injected fault -------------------------------------------------------------

struct Case {
  const Scenario* Sc;
  const Reference* Ref;
  size_t Run; // 0 the first run, 1 the second start-up
  Stage Where;
  uint32_t At; // the operation of that run that fails
  DiskError Error;
};

struct Verdict {
  std::vector<std::string> Problems;
  bool Ended = false;
  int Runs = 0;
};

std::string Describe(const std::optional<Bytes>& File) {
  if (!File) return "missing";
  return std::to_string(File->size()) + " bytes";
}

Verdict Inject(const Case& C) {
  Verdict V;
  const Scenario& Sc = *C.Sc;
  const Reference& Ref = *C.Ref;
  auto Problem = [&V](const std::string& What) { V.Problems.push_back(What); };
  Scratch S(STAVREK_FAULTY_BINARY);
  Prepare(S, Sc);

  // A fault in the second start-up follows a whole first run; the table it wrote is then
  // the one to keep.
  std::optional<Bytes> Kept;
  if (C.Run == 1) {
    Finished First = Spawn(S, WholeScript(FirstRun), std::nullopt);
    ++V.Runs;
    if (First.Status != 0) Problem("the first run, without a fault, ends " + First.Errors);
    Kept = FileOf(S, TableName);
  }

  Finished R = Spawn(S, WholeScript(*RunSteps[C.Run]), Fault{C.At, C.Error.Code});
  ++V.Runs;
  V.Ended = R.Status != 0;
  bool WentOn = R.Status == 0 && !HasReport(R);
  bool Reported = ReportsCode(R, C.Error.Code);
  switch (RuleOf(C.Where).Must) {
  case Outcome::Report:
    if (!Reported)
      Problem("must end with the report of its error; status " + std::to_string(R.Status));
    break;
  case Outcome::GoesOn:
    if (!WentOn) Problem("must go on to the end; status " + std::to_string(R.Status));
    break;
  case Outcome::ReportOrGoesOn:
    if (!Reported && !WentOn)
      Problem("neither the report of its error nor the end of the script; status " +
              std::to_string(R.Status));
    break;
  }
  if (!V.Problems.empty()) Problem("standard error: " + R.Errors);

  std::optional<Bytes> Table = FileOf(S, TableName);
  std::optional<Bytes> Saved = FileOf(S, SavedName);
  if (S.Exists(SavingName)) Problem("STATE.$$$ is left");

  // STATE.STV: the session's save once it got past ALT+S, else the one before.
  bool PastSave = C.Run == 1 || C.Where > Stage::Save || (C.Where == Stage::StartUp && WentOn);
  std::optional<Bytes> WantSaved = PastSave ? std::optional(Ref.NewSave) : Sc.Saved;
  // A fault after the new file took its place (its close) keeps the new one, which is as
  // whole as the old.
  bool SaveKept = C.Where == Stage::Save && Saved == Ref.NewSave;
  if (Saved != WantSaved && !SaveKept) {
    Problem("STATE.STV is " + Describe(Saved) + ", not " +
            (PastSave ? "the session's save" : "the one before"));
  }

  // The table the run must leave, at once and after the next start-up.
  bool Written = C.Run == 1 || WentOn || C.Where == Stage::Shutdown;
  auto TableIsRight = [&](const std::optional<Bytes>& T, bool AfterNextStart) {
    if (C.Run == 1) return T == Kept;
    if (Written) return RankedOver(T, Ref.StartTable);
    if (C.Where == Stage::TableWrite) return T == Ref.StartTable || RankedOver(T, Ref.StartTable);
    if (T == Ref.StartTable) return true;
    if (AfterNextStart) return false;
    // Ended during start-up: the table before, still whole somewhere, or none yet.
    if (!Sc.Table) return !T || T->empty();
    bool Intact = T == Sc.Table || FileOf(S, ConvertingName) == Sc.Table ||
                  FileOf(S, DamagedName) == Sc.Table;
    return Intact && (!T || T->empty() || T == Sc.Table);
  };
  if (!TableIsRight(Table, false)) {
    Problem("STAVREK.HSC is " + Describe(Table) + ", neither the table before nor the new one");
  }

  // Whatever was left, a fault-free start-up starts from it and keeps the table.
  Finished Next = Spawn(S, C.Run == 0 ? WholeScript(SecondRun) : "key ESC\n", std::nullopt);
  ++V.Runs;
  if (Next.Status != 0 || HasReport(Next)) Problem("the next start-up ends " + Next.Errors);
  if (S.Exists(WritingName)) Problem("STAVREK.TMP is left");
  for (const char* Name : {SavingName, ConvertingName, DamagedName, WritingName}) {
    if (S.Exists(Name)) Problem(std::string("the next start-up leaves ") + Name);
  }
  if (FileOf(S, SavedName) != Saved) Problem("the next start-up changes STATE.STV");
  std::optional<Bytes> After = FileOf(S, TableName);
  if (!TableIsRight(After, true)) {
    Problem("after the next start-up STAVREK.HSC is " + Describe(After) +
            ", neither the table before nor the new one");
  }
  if (C.Run == 0 && Next.Status == 0) {
    bool Shows = S.Read("fame.txt").find("Tester ║ 1 ║") != std::string::npos;
    if (Shows != RankedOver(After, Ref.StartTable))
      Problem("the Hall of Fame does not show the table read back");
  }
  return V;
}

const char* StageName(Stage Where) {
  return RuleOf(Where).Name;
}

std::vector<Case> CasesOf(const Scenario& Sc, const Reference& Ref) {
  std::vector<Case> Cases;
  for (size_t Run = 0; Run < 2; ++Run) {
    const std::vector<Step>& Steps = *RunSteps[Run];
    uint32_t From = 1;
    for (size_t i = 0; i < Steps.size(); ++i) {
      for (uint32_t At = From; At <= Ref.Through[Run][i]; ++At) {
        for (const DiskError& E : Errors) Cases.push_back({&Sc, &Ref, Run, Steps[i].Where, At, E});
      }
      From = Ref.Through[Run][i] + 1;
    }
  }
  return Cases;
}

// Runs Work(i) for i below Count on all cores: each case is a few short processes.
template <typename F> void InParallel(size_t Count, F Work) {
  std::atomic<size_t> Next{0};
  unsigned Threads = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> Pool;
  for (unsigned t = 0; t < Threads; ++t) {
    Pool.emplace_back([&] {
      for (size_t i; (i = Next++) < Count;) Work(i);
    });
  }
  for (std::thread& T : Pool) T.join();
}

} // namespace

TEST(FaultInjection, EveryFailingFileOperationKeepsTheTableAndTheSavedGame) {
  auto Start = std::chrono::steady_clock::now();
  std::vector<Reference> Refs;
  for (const Scenario& Sc : Scenarios) Refs.push_back(Measure(Sc));
  if (HasFailure()) return;

  std::vector<Case> Cases;
  for (size_t s = 0; s < std::size(Scenarios); ++s) {
    std::vector<Case> More = CasesOf(Scenarios[s], Refs[s]);
    Cases.insert(Cases.end(), More.begin(), More.end());
  }
  std::vector<Verdict> Verdicts(Cases.size());
  InParallel(Cases.size(), [&](size_t i) { Verdicts[i] = Inject(Cases[i]); });

  int Runs = 0;
  for (const Reference& Ref : Refs) Runs += Ref.Runs;
  uint32_t Operations = 0;
  for (size_t s = 0; s < std::size(Scenarios); ++s) {
    uint32_t Ops = Refs[s].Through[0].back() + Refs[s].Through[1].back();
    Operations += Ops;
    int Ended = 0, Faults = 0;
    for (size_t i = 0; i < Cases.size(); ++i) {
      if (Cases[i].Sc != &Scenarios[s]) continue;
      ++Faults;
      Ended += Verdicts[i].Ended;
    }
    std::printf("[ faults ] %s: %u operations (%u + %u), %d faults: %d ended with the report, "
                "%d went on\n",
                Scenarios[s].Name, Ops, Refs[s].Through[0].back(), Refs[s].Through[1].back(),
                Faults, Ended, Faults - Ended);
  }
  for (size_t i = 0; i < Cases.size(); ++i) {
    const Case& C = Cases[i];
    const Verdict& V = Verdicts[i];
    Runs += V.Runs;
    if (V.Problems.empty()) continue;
    std::string All;
    for (const std::string& P : V.Problems) All += "\n  " + P;
    ADD_FAILURE() << C.Sc->Name << ", " << (C.Run == 0 ? "first run" : "second start-up")
                  << ", operation " << C.At << " (" << StageName(C.Where) << ") failing with "
                  << int(C.Error.Code) << " (" << C.Error.Name << "):" << All;
  }
  double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  std::printf("[ faults ] %zu faults injected (%u operations x %zu errors over %zu scenarios) in "
              "%d runs, %.1f s\n",
              Cases.size(), Operations, std::size(Errors), std::size(Scenarios), Runs, Seconds);
}

// A start-up whose open of the table fails with anything but "not found" takes the table
// for a missing one and writes the default table over it; so does one whose first look at
// an older table fails, which then finds no whole record in it. A table that is there must
// either be read or end the program with the report, never be replaced.
TEST(FaultInjection, AFailingOpenAtStartUpNeverReplacesTheTable) {
  for (const Scenario* Sc : {&Scenarios[1], &Scenarios[2]}) {
    Scratch Probe(STAVREK_FAULTY_BINARY);
    Prepare(Probe, *Sc);
    Finished Clean = Spawn(Probe, "key ESC\n", std::nullopt);
    ASSERT_EQ(Clean.Status, 0) << Clean.Errors;
    std::optional<Bytes> Want = FileOf(Probe, TableName);
    for (uint32_t At = 1; At <= Clean.Operations; ++At) {
      Scratch S(STAVREK_FAULTY_BINARY);
      Prepare(S, *Sc);
      Spawn(S, "key ESC\n", Fault{At, 5});
      Spawn(S, "key ESC\n", std::nullopt);
      std::optional<Bytes> Table = FileOf(S, TableName);
      EXPECT_TRUE(Table == Want) << Sc->Name << ", operation " << At << " failing: STAVREK.HSC is "
                                 << (Table == DefaultTable() ? "the default table"
                                                             : Describe(Table));
    }
  }
}
