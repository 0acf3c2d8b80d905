#include "errors.h"

#include "client/results.h"

namespace zarnex::tool {

int32_t Check(const char *call, int32_t result) {
    // Every export's failure codes are negative, and a port handle never is.
    if (result < 0) throw Failure(client::Answered(call, result));
    return result;
}

}  // namespace zarnex::tool
