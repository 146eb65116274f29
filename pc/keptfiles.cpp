// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Keeping files whole: a new file written whole beside the one it replaces, and damaged
// files set aside in slots, oldest first.
#include "pc/keptfiles.h"

#include <algorithm>
#include <vector>

#include "pc/pc.h"

namespace {

// A strict failure of a tested step: the file written so far goes, the old one stays, and
// the report names the file the player knows, Shown.
// Mended: the report says why, where its DOS error alone would not.
void CheckWrite(FileRef& Temp, const std::string& Shown) {
  uint8_t Code = TakeIoError();
  if (Code == 0) return;
  std::string Why = IoCause();
  if (Temp.Open) CloseFile(Temp, Tested);
  EraseFile(Temp, Tested);
  TakeIoError();
  Notify(Shown + " cannot be written: " + Why);
  RunError(Code, Shown);
}

} // namespace

void RefuseChange(uint8_t Code, const std::string& Name) {
  if (Code == ErrAccessDenied) Notify(Name + " is another user's link, and is not followed");
  RunError(Code, Name);
}

void WriteWholeFile(const std::string& Name, std::string_view Passing, const uint8_t* Head,
                    uint32_t HeadSize, FileRef* From, uint64_t RestBytes, FileRef* Kept,
                    uint16_t KeptRecordSize) {
  uint8_t Refused = 0;
  std::string Target = WriteTargetOf(Name, &Refused);
  if (Target.empty()) RefuseChange(Refused, Name);
  FileRef Temp{};
  BindFile(Temp, SplitPath(Target) + std::string(Passing));
  CreateNewFile(Temp, 1, Tested, Name);
  // Not made: no file of ours could be made there.
  if (uint8_t Code = TakeIoError(); Code != 0) {
    Notify(Name + " cannot be written: " + IoCause());
    RunError(Code, Name);
  }
  if (HeadSize != 0) WriteBlock(Temp, Head, HeadSize, Tested);
  CheckWrite(Temp, Name);
  std::vector<uint8_t> Chunk(static_cast<size_t>(std::min<uint64_t>(RestBytes, 1 << 16)));
  while (RestBytes != 0) {
    uint32_t N = static_cast<uint32_t>(std::min<uint64_t>(RestBytes, Chunk.size()));
    ReadBlock(*From, Chunk.data(), N, Tested);
    CheckWrite(Temp, From->Name);
    WriteBlock(Temp, Chunk.data(), N, Tested);
    CheckWrite(Temp, Name);
    RestBytes -= N;
  }
  FlushFile(Temp, Tested);
  CheckWrite(Temp, Name);
  ReplaceFile(Temp, Name, Tested);
  CheckWrite(Temp, Name);
  if (Kept) {
    KeepOpenAs(Temp, *Kept, KeptRecordSize);
  } else {
    CloseFile(Temp, Tested);
    // Already in place: a failing close loses nothing that the flush did not keep.
    TakeIoError();
  }
}

void KeepAsDamaged(FileRef& F, std::span<const std::string> Slots, std::string_view Guarded,
                   std::string_view What) {
  // Setting a link aside changes it: not another user's.
  if (!LinkIsFollowable(F.Name)) RefuseChange(ErrAccessDenied, F.Name);
  const std::string Told = "the damaged " + std::string(What) + " ";
  // Mended: a damaged file that a slot already names (a hard link of a kept table) is kept
  // there already, and only its own name goes; setting it aside under another slot pushed
  // a kept table out for a second name of one kept before.
  if (IsPlainFile(F.Name)) {
    for (const std::string& Slot : Slots) {
      if (Slot != F.Name && IsPlainFile(Slot) && SameFile(Slot, F.Name) &&
          RemoveSecondName(F.Name)) {
        // Kept now, so that a table set aside after it takes another slot first.
        MarkKept(Slot);
        Notify(Told + F.Name + " is kept as " + Slot);
        return;
      }
    }
  }
  // Mended: a slot whose file another slot also names, as a hard link, is replaced before
  // any other, as replacing it loses no kept table; dating the file as kept marks both
  // names alike. A symbolic link is no second name: it would lead to the new file.
  auto NamedTwice = [&](const std::string& Slot) {
    for (const std::string& Other : Slots) {
      if (Other != Slot && IsPlainFile(Other) && SameFile(Other, Slot)) return true;
    }
    return false;
  };
  std::string Free, Oldest;
  int64_t OldestTime = 0;
  bool OldestNamedTwice = false;
  for (const std::string& Slot : Slots) {
    if (!FileExists(Slot)) {
      Free = Slot;
      break;
    }
    // Mended: a kept table the player made read-only is kept, as a read-only saved game is;
    // the rename over it was refused and stopped every start.
    // Nor is the damaged table's own file, which a link of it may lead to: replacing it
    // would lose the very table being kept.
    // Mended: nor is the table's own file, which a link of it (another user's too) may lead
    // to: a leftover kept there lost the very table read.
    if (!IsPlainFile(Slot) || IsReadOnlyFile(Slot) || SameFile(Slot, F.Name) ||
        IsOnTheWay(Slot, Guarded)) {
      continue;
    }
    // Mended: by when the game kept it, not by the kept file's own date, which may be any.
    int64_t Time = FileKeptAt(Slot);
    bool Twice = NamedTwice(Slot);
    if (Oldest.empty() || (Twice && !OldestNamedTwice) ||
        (Twice == OldestNamedTwice && Time < OldestTime)) {
      Oldest = Slot;
      OldestTime = Time;
      OldestNamedTwice = Twice;
    }
  }
  std::string Shown = F.Name;
  if (!Free.empty()) {
    RenameFile(F, Free);
  } else {
    // Mended: a link whose file a slot already names has its table kept there already:
    // with no free name, the link alone goes, where it pushed out another kept table, or,
    // with none to push out, stopped every start.
    // Mended: it goes even where another link leads to it, as a rename into a slot takes
    // the name as well; that rename pushed out a table kept a moment before.
    for (const std::string& Slot : Slots) {
      if (IsPlainFile(Slot) && SameFile(Slot, F.Name) && RemoveSecondName(F.Name)) {
        MarkKept(Slot);
        Notify(Told + Shown + " is kept as " + Slot);
        return;
      }
    }
    if (Oldest.empty()) RunError(ErrAccessDenied, Slots.front());
    ReplaceFile(F, Oldest);
  }
  MarkKept(F.Name);
  Notify(Told + Shown + " is kept as " + F.Name);
}
