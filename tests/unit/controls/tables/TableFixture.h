// The page for the table tests: the controls' template page (session 5, body Page, module address
// /apps/quillet.so) with one string table named Orders on it.
#pragma once

#include <string>

#include "framework/controls/VIRN_Table.h"
#include "tests/unit/controls/ControlsFixture.h"

class TableTest : public ControlsTest {
  protected:
    TableTest() : table(Add<TVIRN_Table>("Orders")) {}

    // Fills the cells column by column: texts {col 0 rows..., col 1 rows..., ...}.
    void Fill(int cols, int rows, std::initializer_list<const char*> texts) {
        table->Cells().SetSize(cols, rows);
        auto text = texts.begin();
        for (int x = 0; x < cols; ++x)
            for (int y = 0; y < rows; ++y) table->Cells().SetString(x, y, *text++);
    }
    std::string Html() { return ControlsTest::Html(table); }

    TVIRN_Table* table;
};
