// The add-on's URL conventions: the host part of a URL is the
// percent-encoded path of a PDF, and its file-name part names one page file
// ("%04u.jpg" of the 1-based page number) or is empty for the folder.
#pragma once

#include <cstdint>
#include <string>

#include "kit/struct_handle.h"

// The name of the page at zero-based `index`: 0001.jpg for index 0.
std::string PageFileName(uint32_t index);

// The zero-based index `name` stands for, or a negative number when it is
// not exactly a name PageFileName forms (names past 2147483648.jpg come out
// negative too, and every caller treats them as no page).
int PageIndexFromName(const std::string& name);

// The host part of `url`, with every "%" followed by two hex digits decoded
// once. Any byte may come out, a zero byte included.
std::string DocumentPathFromUrl(const orlune::addon::VFSUrl& url);
