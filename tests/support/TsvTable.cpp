/*
 * Loads a tab-separated file of the test data folder into rows of fields, each keeping its 1-based
 * line in the file; parseFloatField reads one field with strtof.
 */
#include "TsvTable.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

TsvTable TsvTable::load (const std::string& fileName)
{
    TsvTable table;
    table.path = std::string (VESK_TEST_DATA_DIR) + "/" + fileName;

    std::ifstream in (table.path);
    std::string line;
    int number = 0;

    while (std::getline (in, line))
    {
        ++number;
        // Drops a CRLF line's carriage return, so a line of only CR is skipped as blank.
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;

        Row row;
        row.line = number;
        std::stringstream fields (line);
        std::string field;
        while (std::getline (fields, field, '\t'))
            row.fields.push_back (field);
        table.rows.push_back (std::move (row));
    }

    return table;
}

float parseFloatField (const std::string& text)
{
    return std::strtof (text.c_str(), nullptr);
}
