// The documents the benchmarks render: pages that cost what a real report
// page costs (paragraphs of text, a ruled table, a chart), made on the fly
// so no binary fixture is needed.
#pragma once

#include <string>

#include "tests/support/pdf_writer.h"

namespace docleaf::bench {

// A Letter page with a heading, about fifty lines of body text, a ruled
// table and a bar chart. `number` varies the words and the chart, so no two
// pages of a document draw the same thing.
testing::PageSetup OrdinaryPage(int number);

// `pageCount` ordinary pages numbered from `firstNumber`.
std::string OrdinaryDocument(int pageCount, int firstNumber = 1);

}  // namespace docleaf::bench
