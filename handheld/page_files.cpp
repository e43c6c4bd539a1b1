/*
 * Looks up a normalised path by exact, case-sensitive comparison, with "/" mapped to the index
 * page.
 */
#include "handheld/page_files.h"

const page_file* find_page_file(std::string_view path) {
    if (path == "/")
        path = "/index.html";
    for (size_t i = 0; i < k_page_file_count; ++i) {
        if (k_page_files[i].path == path)
            return &k_page_files[i];
    }
    return nullptr;
}
