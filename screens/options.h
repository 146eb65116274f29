// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The Options screen: the level strip and the sound and timer questions.
#pragma once

void OptionsScreen();
