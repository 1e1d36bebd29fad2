/*
 * BatchCheck runs the batch checks in their numbered order and returns the first that fails.
 */
#include "platform/PacketDriver.h"

namespace kolvra {

int BatchCheck(const PacketBatch* batch)
{
    if (batch == nullptr)
        return 1;
    if (batch->bytes.empty() && !batch->records.empty())
        return 2;
    for (const PacketRecord& record : batch->records) {
        if (record.offset >= batch->bytes.size())
            return 3;
        // Subtracting offset cannot wrap, because check 3 already ensured offset < size.
        if (record.capturedLength > batch->bytes.size() - record.offset)
            return 4;
    }
    return 0;
}

} // namespace kolvra
