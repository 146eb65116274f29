// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The Hall of Fame: the ten best results in their frame, twinkling until a key.
#pragma once

void HallOfFameScreen();
