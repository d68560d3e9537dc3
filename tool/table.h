// tool/table.h — the tables of zaznam-tool's export and import: rows of
// UTF-8 cells read from and written as CSV or TSV.
// Owns: the two formats, the reading of a table file (or standard input)
// row by row, and the text of a row.
// Used by: export and import (tool/).
// Leaves to callers: what the cells mean (field names, cell counts, code
// pages) and how errors are told; ReadRow only says what and where.
//
// CSV (RFC 4180): cells separated by ",", rows ended by CRLF. The writer
// quotes a cell, doubling its quotes, exactly when it holds a comma, a
// quote, CR or LF, or begins or ends with a space; and the one cell of a row
// of a single empty cell, which would be a blank line otherwise. The reader
// takes CRLF, LF or a lone CR as a row end; a quoted cell may hold
// separators, doubled quotes and line breaks, kept as they were.
// TSV: cells separated by TAB, rows ended by LF (the reader takes CRLF and a
// lone CR too). No quoting: a value's backslash, TAB, LF and CR are written
// \\ \t \n \r and read back; any other backslash sequence is an error.
// Both: a UTF-8 byte-order mark at the very start is skipped; blank lines at
// the end give no row, a blank line before other rows is a row of one empty
// cell; cells must be valid UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tool/tool.h"

struct TableReader {
  FILE* File = nullptr;             // a file being read, or null: standard input, whole in Buffer
  TableFormat Format = TableFormat::Csv;
  std::string Buffer;               // the bytes read and not yet parsed (standard input: all)
  size_t Pos = 0;                   // the next byte of Buffer
  size_t End = 0;                   // past the last byte of Buffer read
  bool AtEnd = false;               // the file has no more bytes to read
  bool Started = false;             // the byte-order mark is behind
  int64_t Line = 1;                 // the physical line of the byte at Pos
  int64_t PendingBlanks = 0;        // blank lines passed and not yet given as rows
  int64_t BlankLine = 0;            // the line of the first of them
  int64_t RowLine = 0;              // the line on which the last row read starts
  int64_t ErrorLine = 0;            // where the error is: line
  int32_t ErrorColumn = 0;          //   and cell number (0 when no cell is concerned)
  std::string Error;                // what it is, Czech, UTF-8; empty: no error
};

// Opens path for reading ("-" = standard input, which is read whole into
// memory so that RewindTable works). false (and Error set) when it cannot be
// opened.
bool OpenTable(TableReader& reader, const std::string& path, TableFormat format);
// Back to the first row, for a second pass over the same input; the error
// is cleared. false (and Error set) when the file cannot be sought.
bool RewindTable(TableReader& reader);
void CloseTable(TableReader& reader);
// Reads the next row's cells as UTF-8 strings (the vector's strings are
// reused). Returns 1 for a row, 0 at the end of the input, -1 on an error
// (and -1 again on every later call until a rewind). RowLine is the 1-based
// physical line on which the row starts (the header row is line 1); on an
// error ErrorLine, ErrorColumn (the cell's number, 1-based) and Error (a
// Czech text without line or column) say what and where.
int ReadRow(TableReader& reader, std::vector<std::string>* cells);
// The text of one row, its line end included.
std::string RowText(TableFormat format, const std::vector<std::string>& cells);
// The format a file name suggests: ".tsv" or ".tab" (any case) TSV, else CSV.
TableFormat FormatOfName(const std::string& path);
