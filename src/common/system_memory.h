#pragma once
// How much memory the machine can still give without swapping.

#include <cstdint>
#include <optional>

namespace vidrella {

// Bytes of memory available to new processes (Linux: MemAvailable; Windows: the available physical
// memory); nullopt when the system does not tell.
std::optional<std::int64_t> availableMemoryBytes();

}  // namespace vidrella
