// The handheld's page, compiled in from web/ at build time.
#pragma once

#include <cstddef>
#include <string_view>

struct page_file {
    std::string_view path; // "/index.html"
    std::string_view content_type;
    std::string_view etag; // quoted, from the file's content
    std::string_view body;
};

extern const page_file k_page_files[];
extern const size_t k_page_file_count;

// The file a normalised request path names ("/" is the index page); null when none.
const page_file* find_page_file(std::string_view path);
