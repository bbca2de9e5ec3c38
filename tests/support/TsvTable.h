#pragma once

#include <string>
#include <vector>

/** A tab-separated table of test cases. Blank lines and lines starting with '#' are skipped;
    every other line is one row of fields. */
class TsvTable
{
public:
    struct Row
    {
        int line = 0; // 1-based line in the file, for failure messages
        std::vector<std::string> fields;
    };

    /** Reads a file of the test data folder. A missing file gives an empty table. */
    static TsvTable load (const std::string& fileName);

    std::vector<Row> rows;
    std::string path;
};

/** A float written as text: decimal, "nan", "inf" or "-inf". */
float parseFloatField (const std::string& text);
