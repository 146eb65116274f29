// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Keeping the game's files whole on the DOS file services: a file is only ever replaced
// by a new one written and flushed whole beside it, and a damaged file is set aside in the
// first free of its slots, else in place of the one kept longest ago, never thrown away.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pc/dosfiles.h"

// A change that the file Name must not take: the report, after a note that says why where
// the report's error alone would not.
[[noreturn]] void RefuseChange(uint8_t Code, const std::string& Name);

// Replaces the file Name with Head followed by RestBytes bytes of the open From: a new
// file beside the one it replaces (through a link, in the folder it leads to; Passing is
// its passing name there), written and flushed whole before it takes the old one's place
// in one step. The new file stays open in Kept, when given, with KeptRecordSize: later
// steps use the very file that was checked to stand there. A failure ends the program with
// the report, after a line that says why; the old file stays whole.
void WriteWholeFile(const std::string& Name, std::string_view Passing, const uint8_t* Head,
                    uint32_t HeadSize, FileRef* From, uint64_t RestBytes, FileRef* Kept = nullptr,
                    uint16_t KeptRecordSize = 1);

// Sets the closed F aside under the first free of Slots (each as ResolveName found it), or
// in place of the one kept longest ago, and says so ("the damaged What F is kept as
// SLOT"). A folder, a link, a read-only file, the damaged file's own and one on the way
// of Guarded (the file the slots keep damaged copies of) are not replaced. Where nothing is
// left to take it, the program ends with the report naming the first slot.
void KeepAsDamaged(FileRef& F, std::span<const std::string> Slots, std::string_view Guarded,
                   std::string_view What);
