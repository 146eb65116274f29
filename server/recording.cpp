// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "server/recording.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

// Decides whether a recording may be replayed, without running any of it. CheckRecording walks the
// text line by line, splits each into words and accepts only the commands it knows, while the
// small helpers judge single words. The first command must be the clock, file lines may follow,
// and after any other command no more file lines are taken. Waits and key codes are added up along
// the way, and the first line that breaks a rule or a bound ends the check. The words are views
// into the caller's text, so they must not outlive it.
std::vector<std::string_view> Words(std::string_view Line) {
  std::vector<std::string_view> W;
  size_t I = 0;
  while (I < Line.size()) {
    while (I < Line.size() && (Line[I] == ' ' || Line[I] == '\t')) ++I;
    size_t Start = I;
    while (I < Line.size() && Line[I] != ' ' && Line[I] != '\t') ++I;
    // Blanks at the end of a line leave Start equal to I, and no empty word is added; callers rely
    // on W[0][0] existing.
    if (I > Start) W.push_back(Line.substr(Start, I - Start));
  }
  return W;
}

std::string Upper(std::string_view S) {
  std::string U(S);
  // The cast matters: toupper is undefined for a negative char, which a byte above 127 can be.
  for (char& C : U) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return U;
}

bool Whole(std::string_view S, uint64_t& N) {
  // Eighteen digits always fit in 64 bits, so the sum below cannot overflow. Signs are refused as
  // non-digits, and N may hold a partial value when the answer is false.
  if (S.empty() || S.size() > 18) return false;
  N = 0;
  for (char C : S) {
    if (C < '0' || C > '9') return false;
    N = N * 10 + static_cast<uint64_t>(C - '0');
  }
  return true;
}

bool IsBase64(std::string_view S) {
  if (S.size() % 4 != 0) return false;
  size_t Padding = 0;
  for (size_t I = 0; I < S.size(); ++I) {
    char C = S[I];
    bool Plain = std::isalnum(static_cast<unsigned char>(C)) || C == '+' || C == '/';
    if (C == '=') {
      // Padding may fill only the last two places, and once it begins nothing else may follow:
      // QQ== passes, QQ=A does not.
      if (I + 2 < S.size()) return false;
      ++Padding;
    } else if (!Plain || Padding != 0) {
      return false;
    }
  }
  return true;
}

bool IsUtf8(std::string_view S) {
  size_t I = 0;
  while (I < S.size()) {
    unsigned char C = static_cast<unsigned char>(S[I]);
    // The lead byte tells how many bytes follow; 9 marks one that cannot start a character, such
    // as a stray continuation byte.
    size_t More = C < 0x80 ? 0 : (C >> 5) == 6 ? 1 : (C >> 4) == 14 ? 2 : (C >> 3) == 30 ? 3 : 9;
    if (More == 9 || I + More >= S.size()) return false;
    // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    uint32_t U = More == 0 ? C : C & (0x3F >> More);
    for (size_t K = 1; K <= More; ++K) {
      unsigned char N = static_cast<unsigned char>(S[I + K]);
      if ((N >> 6) != 2) return false;
      U = U << 6 | (N & 0x3F);
    }
    static const uint32_t Least[] = {0, 0x80, 0x800, 0x10000};
    // Refuses a character written longer than it need be, such as C0 80 for 0, as well as
    // surrogates and values past the end of Unicode.
    if (U < Least[More] || U > 0x10FFFF || (U >= 0xD800 && U <= 0xDFFF)) return false;
    I += More + 1;
  }
  return true;
}

bool IsOwnFile(std::string_view Name) {
  // Compared exactly, unlike command words, which are upper-cased first: stavrek.hsc is refused.
  return Name == "STAVREK.HSC" || Name == "STATE.STV";
}

// The shown form of a command word: printable, and short.
std::string Shown(std::string_view Word) {
  std::string S;
  for (char C : Word.substr(0, 20)) S += (C >= 32 && C < 127) ? C : '?';
  return S;
}

} // namespace

RecordingCheck CheckRecording(std::string_view Text, const ReplayBounds& Bounds) {
  RecordingCheck R;
  auto Refuse = [&](int Line, const std::string& Why) {
    R.Ok = false;
    R.Error = Line > 0 ? "line " + std::to_string(Line) + ": " + Why : Why;
    return R;
  };
  if (Text.find('\0') != std::string_view::npos)
    return Refuse(0, "the recording is damaged: it holds a NUL byte, which no recording holds");
  bool InHead = false, Started = false;
  std::vector<std::string> HeadFiles;
  int LineNumber = 0;
  size_t At = 0;
  while (At < Text.size()) {
    size_t End = Text.find('\n', At);
    // The last line may lack its newline; At then passes the end and the loop stops.
    if (End == std::string_view::npos) End = Text.size();
    std::string_view Line = Text.substr(At, End - At);
    At = End + 1;
    // Blank and comment lines are counted too, so the number in an error matches what an editor
    // shows.
    ++LineNumber;
    while (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    if (!IsUtf8(Line)) return Refuse(LineNumber, "the recording is damaged: it is not UTF-8 text");
    std::vector<std::string_view> W = Words(Line);
    if (W.empty() || W[0][0] == '#') continue;
    std::string Command = Upper(W[0]);
    if (!Started) {
      if (Command != "CLOCK" || W.size() != 2)
        return Refuse(LineNumber, "a recording starts with its clock line");
      // Only the number of words is checked here, not what the clock is set to.
      R.ClockLine = std::string(Line);
      Started = InHead = true;
      continue;
    }
    if (Command == "FILE") {
      if (!InHead) return Refuse(LineNumber, "a file line belongs at the start of the recording");
      if (W.size() < 2 || W.size() > 3 || !IsOwnFile(W[1]) || (W.size() == 3 && !IsBase64(W[2])))
        return Refuse(LineNumber, "the recording is damaged: a file line names STAVREK.HSC or "
                                  "STATE.STV and holds their bytes in base64");
      if (std::find(HeadFiles.begin(), HeadFiles.end(), W[1]) != HeadFiles.end())
        return Refuse(LineNumber,
                      "the recording is damaged: it carries " + std::string(W[1]) + " twice");
      HeadFiles.emplace_back(W[1]);
      R.CarriesFiles = true;
      continue;
    }
    // Comments and blank lines do not get this far, so they may stand between file lines.
    InHead = false;
    if (Command == "OUTSIDE") {
      if (W.size() != 3 || !IsOwnFile(W[1]) || (W[2] != "-" && !IsBase64(W[2])))
        return Refuse(LineNumber, "the recording is damaged: an outside line names STAVREK.HSC "
                                  "or STATE.STV and holds their bytes in base64, or -");
      R.CarriesFiles = true;
    } else if (Command == "WAIT") {
      uint64_t Amount = 0;
      // With a missing or extra word D stays empty, and Whole then refuses it.
      std::string_view D = W.size() == 2 ? W[1] : std::string_view();
      size_t Digits = 0;
      while (Digits < D.size() && D[Digits] >= '0' && D[Digits] <= '9') ++Digits;
      std::string Unit(D.substr(Digits));
      if (!Whole(D.substr(0, Digits), Amount) || (Unit != "ms" && Unit != "s" && Unit != "t"))
        return Refuse(LineNumber, "the recording is damaged: a wait is a whole number of ms");
      // Also keeps the multiplication below from overflowing: eighteen digits of seconds times
      // 1000 would not fit in 64 bits.
      if (Amount > Bounds.VirtualMs) Amount = Bounds.VirtualMs + 1; // too long in any unit
      // A tick is some 55 ms: 56 is an upper bound of what a wait of ticks lasts.
      uint64_t Ms = Unit == "ms" ? Amount : Unit == "s" ? Amount * 1000 : (Amount + 1) * 56;
      // A wait of 2s adds 2000 and one of 10t adds 11 * 56 = 616. The sum is checked after each
      // wait, so it never grows far past the bound.
      R.VirtualMs += Ms;
      if (R.VirtualMs > Bounds.VirtualMs) {
        return Refuse(LineNumber, "the recording plays for longer than the Hall of Fame replays (" +
                                      std::to_string(Bounds.VirtualMs / 60000) + " minutes)");
      }
    } else if (Command == "CODE") {
      if (W.size() < 2)
        return Refuse(LineNumber, "the recording is damaged: a code line holds key codes");
      for (size_t K = 1; K < W.size(); ++K) {
        uint64_t Code;
        if (!Whole(W[K], Code) || Code > 255)
          return Refuse(LineNumber, "the recording is damaged: a key code is 0 to 255");
      }
      // The command word is not a key: CODE 30 158 adds 2. Reaching the bound exactly is still
      // allowed.
      R.Codes += W.size() - 1;
      if (R.Codes > Bounds.Codes) {
        return Refuse(LineNumber, "the recording holds more keys than the Hall of Fame replays (" +
                                      std::to_string(Bounds.Codes) + ")");
      }
    } else if (Command == "BREAK") {
      if (W.size() != 1) return Refuse(LineNumber, "the recording is damaged: break takes nothing");
    } else if (Command == "CLOCK") {
      return Refuse(LineNumber, "a recording has one clock line, its first");
    } else {
      // Any command not named above ends here, so a new one is refused until a branch is added for
      // it.
      return Refuse(LineNumber, "a recording sent to the Hall of Fame holds only its clock, its "
                                "files, waits, key codes and breaks, not \"" +
                                    Shown(W[0]) + "\"");
    }
  }
  if (!Started) return Refuse(0, "the recording is empty: it has no clock line");
  // The only place Ok becomes true, once every line has passed.
  R.Ok = true;
  return R;
}
