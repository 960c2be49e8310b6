/*
 * Steps link, runner and fleet in that order each cycle and hands the fleet its journal rows.
 */
#include "fleet/fleetCore.h"

#include <exception>

#include "fleet/journalTail.h"
#include "link/deviceLink.h"

// Fleet is declared before Runner, so it is already built when Runner receives its address.
TFleetCore::TFleetCore(TDeviceLink& link)
    : Link(link)
    , Fleet(link)
    , Runner(link, &Fleet)
{
}

void TFleetCore::Tasks()
{
    std::exception_ptr failure;
    try {
        Link.Cycle.Tasks();
    } catch (...) {
        failure = std::current_exception();
    }
    Runner.Tick();
    Fleet.Tick();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void TFleetCore::ReadJournal(const std::string& path)
{
    Fleet.SetJournalRows(LastRowOfEachID(ReadJournalTail(path)));
}
