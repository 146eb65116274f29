// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// ALT+S and ALT+L: the running game stored in STATE.STV and brought back.
#pragma once

void SaveGame();
void LoadGame();
