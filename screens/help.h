// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The help page, twinkling until a key.
#pragma once

void HelpScreen();
