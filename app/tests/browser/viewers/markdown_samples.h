#pragma once

// Markdown tables made at run time, shared by the viewer tests and the viewer benchmarks.

#include <QByteArray>

namespace vardelo::viewers::samples {

// A header of `columns` cells and `rows` rows of short numbers.
inline QByteArray markdownTable(int rows, int columns = 4) {
    QByteArray out = "|";
    for (int c = 0; c < columns; ++c) out += " h" + QByteArray::number(c) + " |";
    out += "\n|";
    for (int c = 0; c < columns; ++c) out += "---|";
    out += '\n';
    for (int r = 0; r < rows; ++r) {
        out += "|";
        for (int c = 0; c < columns; ++c) out += " " + QByteArray::number(r % 1000) + " |";
        out += '\n';
    }
    return out;
}

// A table of `cells` cells in three columns (a header and its rows), each cell `width` letters.
inline QByteArray markdownTableOfLongCells(int cells, int width) {
    QByteArray out;
    for (int i = 0; i < cells; ++i) {
        out += "| " + QByteArray(width, static_cast<char>('a' + i % 26)) + " ";
        if (i % 3 == 2) {
            out += "|\n";
            if (i == 2) out += "|---|---|---|\n";
        }
    }
    return out;
}

}  // namespace vardelo::viewers::samples
