// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// High-score tables and saved games as the files hold them, built byte by byte for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tables {

using Bytes = std::vector<uint8_t>;

inline void PutInt32(Bytes& B, int32_t V) {
  for (int i = 0; i < 4; ++i)
    B.push_back(static_cast<uint8_t>(static_cast<uint32_t>(V) >> (8 * i)));
}

// A name field as the files hold it: the length byte, then 20 characters, Fill past the name.
inline void PutName(Bytes& B, const std::string& Name, uint8_t Fill = 0) {
  B.push_back(static_cast<uint8_t>(Name.size()));
  for (size_t i = 0; i < 20; ++i)
    B.push_back(i < Name.size() ? static_cast<uint8_t>(Name[i]) : Fill);
}

struct Row {
  int32_t Score;
  std::string Name;
  uint8_t Level;
  uint16_t Time;
};

inline Bytes Table(const std::vector<Row>& Rows) {
  Bytes B;
  for (const Row& R : Rows) {
    PutInt32(B, R.Score);
    PutName(B, R.Name);
    B.push_back(R.Level);
    B.push_back(static_cast<uint8_t>(R.Time));
    B.push_back(static_cast<uint8_t>(R.Time >> 8));
  }
  return B;
}

// Ten entries of the older format; the characters past each name are not zero, as an
// old file may hold anything there.
inline Bytes OldTable(int32_t Base, const std::string& Prefix) {
  Bytes B;
  for (int i = 0; i < 10; ++i) {
    PutInt32(B, Base - 100 * i);
    PutName(B, Prefix + std::to_string(i + 1), '?');
  }
  return B;
}

// The rows of the older table: the same scores and names, level and time 0.
inline std::vector<Row> ConvertedRows(int32_t Base, const std::string& Prefix) {
  std::vector<Row> Rows;
  for (int i = 0; i < 10; ++i)
    Rows.push_back({Base - 100 * i, Prefix + std::to_string(i + 1), 0, 0});
  return Rows;
}

inline Bytes Converted(int32_t Base, const std::string& Prefix) {
  return Table(ConvertedRows(Base, Prefix));
}

inline std::vector<Row> DefaultRows() {
  return std::vector<Row>(10, {0, "The Unknown Champion", 1, 0});
}

inline Bytes DefaultTable() {
  return Table(DefaultRows());
}

// Ten entries of the current format, from Base down by Step, each with a level and a time.
inline std::vector<Row> CurrentRows(int32_t Base = 90000, int32_t Step = 1000,
                                    const std::string& Prefix = "Player ") {
  std::vector<Row> Rows;
  for (int i = 0; i < 10; ++i) {
    Rows.push_back(
        {Base - Step * i, Prefix + std::to_string(i), uint8_t(i % 6 + 1), uint16_t(61 * i)});
  }
  return Rows;
}

inline Bytes Current() {
  return Table(CurrentRows());
}

inline Bytes Filler(size_t N, uint8_t From) {
  Bytes B;
  for (size_t i = 0; i < N; ++i) B.push_back(static_cast<uint8_t>(From + i));
  return B;
}

inline Bytes operator+(Bytes A, const Bytes& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// Rows after a ranked result in Place (from 1): the rest moved down, the 10th lost.
inline std::vector<Row> Ranked(std::vector<Row> Rows, int Place, const Row& Result) {
  Rows.insert(Rows.begin() + (Place - 1), Result);
  Rows.resize(10);
  return Rows;
}

} // namespace tables
