#pragma once
// The period of the task cycle: the task timer runs one cycle every 50 ms,
// and the device link counts its times (the time-outs, the pinger's
// interval, the verifier's and the address doctor's waits) in these cycles.
// Each of those times is written as a duration where it is defined, and
// turned into cycles here.

#include <chrono>
#include <cstdint>

inline constexpr std::chrono::milliseconds kTaskPeriod{50};

// The task cycles in duration (a whole number of periods).
constexpr std::int32_t TaskCycles(std::chrono::milliseconds duration)
{
    return static_cast<std::int32_t>(duration / kTaskPeriod);
}
