// Reading the pages: plain line and cell splitting, and two regular
// expressions for the names a page gives.
#include "DocsPages.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t");
    const size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::vector<PageLine> pageLines(const std::string& text)
{
    std::vector<PageLine> lines;
    std::istringstream in(text);
    std::string line;
    std::string heading;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        if (!line.empty() && line[0] == '#')
            heading = trim(line.substr(line.find_first_not_of('#')));
        lines.push_back({number, line, heading});
    }
    return lines;
}

std::vector<std::string> cells(const std::string& row)
{
    std::vector<std::string> out;
    std::string t = trim(row);
    if (t.size() < 2 || t.front() != '|')
        return out;
    t = t.substr(1, t.back() == '|' ? t.size() - 2 : t.size() - 1);
    std::istringstream in(t);
    std::string cell;
    while (std::getline(in, cell, '|'))
        out.push_back(trim(cell));
    return out;
}

const std::string& TableRow::cell(int column) const
{
    static const std::string none;
    return column >= 0 && (size_t)column < cells.size() ? cells[(size_t)column] : none;
}

int Table::column(const std::string& name) const
{
    for (size_t i = 0; i < header.size(); i++)
        if (header[i] == name)
            return (int)i;
    return -1;
}

std::vector<Table> tables(const std::string& text)
{
    std::vector<Table> out;
    const std::vector<PageLine> lines = pageLines(text);
    for (size_t i = 0; i < lines.size(); i++) {
        if (cells(lines[i].text).empty() || i + 1 >= lines.size() ||
            lines[i + 1].text.find("---") == std::string::npos)
            continue;
        Table t{lines[i].heading, lines[i].number, cells(lines[i].text), {}};
        size_t j = i + 2;
        for (; j < lines.size() && !cells(lines[j].text).empty(); j++)
            t.rows.push_back({lines[j].number, cells(lines[j].text)});
        out.push_back(std::move(t));
        i = j;
    }
    return out;
}

std::vector<std::string> backticked(const std::string& text)
{
    std::vector<std::string> out;
    for (size_t open = text.find('`'); open != std::string::npos;) {
        const size_t close = text.find('`', open + 1);
        if (close == std::string::npos)
            break;
        out.push_back(text.substr(open + 1, close - open - 1));
        open = text.find('`', close + 1);
    }
    return out;
}

bool looksLikePath(const std::string& s)
{
    static const std::regex path(R"([A-Za-z0-9_.+-]+(/[A-Za-z0-9_.+-]+)*/?)");
    return std::regex_match(s, path) && (s.find('/') != std::string::npos || fs::path(s).has_extension());
}

std::vector<NamedPair> namedPairs(const std::string& text)
{
    std::vector<NamedPair> out;
    static const std::regex pair(R"(`([A-Za-z_~][A-Za-z0-9_:~]*)`\s+(?:\(`([^`]+)`\)|in\s+`([^`]+)`))");
    for (std::sregex_iterator it(text.begin(), text.end(), pair), end; it != end; ++it) {
        const std::string path = (*it)[2].matched ? (*it)[2].str() : (*it)[3].str();
        if (looksLikePath(path))
            out.push_back({(*it)[1], path, (size_t)it->position(0)});
    }
    return out;
}

std::string placeOnPage(const std::string& page, const std::string& text, size_t offset)
{
    const int line =
        1 + (int)std::count(text.begin(), text.begin() + (long)std::min(offset, text.size()), '\n');
    const std::vector<PageLine> lines = pageLines(text);
    const PageLine& l = lines[(size_t)line - 1];
    std::string where = page + " line " + std::to_string(line) + " (\"" + l.heading + "\"";
    const std::vector<std::string> row = cells(l.text);
    if (!row.empty()) {
        // The table's header is the first row of the run of rows above.
        size_t top = (size_t)line - 1;
        while (top > 0 && !cells(lines[top - 1].text).empty())
            top--;
        const std::vector<std::string> header = cells(lines[top].text);
        where += ", " + (header.empty() ? std::string("row") : header[0]) + " " + row[0];
    }
    return where + ")";
}

std::string placeOfRow(const std::string& page, const Table& table, const TableRow& row)
{
    return page + " line " + std::to_string(row.line) + " (\"" + table.heading + "\", " +
           (table.header.empty() ? std::string("row") : table.header[0]) + " " + row.cell(0) + ")";
}
