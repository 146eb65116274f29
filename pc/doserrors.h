// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// DOS error numbers used by the program and its run-time error report. They stand apart
// from the file services, which set them, so that the machine's report can name them
// without taking anything else of the files.
#pragma once

#include <cstdint>

inline constexpr uint8_t ErrFileNotFound = 2;
inline constexpr uint8_t ErrPathNotFound = 3;
inline constexpr uint8_t ErrTooManyOpenFiles = 4;
inline constexpr uint8_t ErrAccessDenied = 5;
inline constexpr uint8_t ErrDiskRead = 100;
inline constexpr uint8_t ErrDiskWrite = 101;
inline constexpr uint8_t ErrFileNotOpen = 103;
inline constexpr uint8_t ErrWriteProtected = 150;
inline constexpr uint8_t ErrDriveNotReady = 152;
inline constexpr uint8_t ErrHardwareFailure = 162;
