// The table-file reader: any bytes are read or refused with a printable
// message; a table read is written and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "formats/table_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    zarnex::formats::TableFileValues table{};
    table.fill(-7);
    std::string error;
    if (!zarnex::formats::ReadTable(in, table, error)) {
        for (const char c : error) {
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) std::abort();
        }
        for (const int32_t entry : table) {
            if (entry != -7) std::abort();  // a refused table leaves the old one
        }
        return 0;
    }
    std::ostringstream out;
    zarnex::formats::WriteTable(out, table);
    std::istringstream again(out.str());
    zarnex::formats::TableFileValues reread{};
    if (!zarnex::formats::ReadTable(again, reread, error) || reread != table) std::abort();
    return 0;
}
