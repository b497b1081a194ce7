// The pages of docs/ as the checks read them: lines under their headings,
// the tables (a header row, a rule, then rows of cells), the names given in
// backticks and the names given with their file or folder, "`name`
// (`path`)" or "`name` in `path`".
#pragma once

#include <string>
#include <vector>

std::string trim(const std::string& s);

struct PageLine {
    int number;
    std::string text;
    std::string heading; // the nearest heading above, without its marks
};

std::vector<PageLine> pageLines(const std::string& text);

// A table row's cells, trimmed; none for a line that is no row.
std::vector<std::string> cells(const std::string& row);

struct TableRow {
    int line;
    std::vector<std::string> cells;
    const std::string& cell(int column) const;
};

struct Table {
    std::string heading;
    int line = 0; // of the header
    std::vector<std::string> header;
    std::vector<TableRow> rows;
    int column(const std::string& name) const;
};

std::vector<Table> tables(const std::string& text);

// What a text gives in backticks.
std::vector<std::string> backticked(const std::string& text);

struct NamedPair {
    std::string name;
    std::string path;
    size_t offset;
};

// Whether a backticked text names a file or folder of the tree: a path
// with '/' or a file name with its extension.
bool looksLikePath(const std::string& s);

std::vector<NamedPair> namedPairs(const std::string& text);

// Where on a page an offset stands, for a finding: the page, its line, the
// heading above and, in a table, the row's first cell.
std::string placeOnPage(const std::string& page, const std::string& text, size_t offset);

// "page line N (\"heading\", step S)" for a table's row.
std::string placeOfRow(const std::string& page, const Table& table, const TableRow& row);
