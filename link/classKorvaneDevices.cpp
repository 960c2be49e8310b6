#include "link/classKorvaneDevices.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

#include "link/logMain.h"
#include "texts/language.h"

TKorvaneDevices::TKorvaneDevices(TUdpEndpoint& udpServer, std::size_t maxCount)
    : FudpServer(udpServer)
    , FMaxCount(std::max<std::size_t>(1, maxCount))
{
    WantReceiveBuffer();
}

void TKorvaneDevices::SetMaxCount(std::size_t value)
{
    FMaxCount = std::max<std::size_t>(1, value);
    NoteCountFell();
    WantReceiveBuffer();
}

void TKorvaneDevices::WantReceiveBuffer()
{
    // Caps the count so that the multiplication below cannot wrap round in size_t and ask for a
    // tiny buffer. With 1000 interfaces the product is 2,048,000 bytes, less than the floor, so 8
    // MiB is asked for.
    const std::size_t perInterface = std::numeric_limits<std::size_t>::max() / kReceiveBytesPerInterface;
    const std::size_t bytes = std::min(FMaxCount, perInterface) * kReceiveBytesPerInterface;
    FudpServer.SetReceiveBufferWanted(std::max(bytes, kReceiveBufferFloor));
}

void TKorvaneDevices::CheckReceiveBuffer()
{
    if (FReceiveBufferLogged) {
        return;
    }
    const std::size_t granted = FudpServer.ReceiveBufferBytes();
    const std::size_t needed = FItems.size() * kReceiveBytesPerInterface;
    // A granted size of 0 gives no figure to compare, so nothing is logged and the flag stays
    // clear for the next registration. With 425,984 bytes granted, 208 records fit exactly and the
    // 209th, needing 428,032, triggers the line.
    if (granted == 0 || needed <= granted) {
        return;
    }
    FReceiveBufferLogged = true;
    // Linux grants twice the value of the setting, which is the figure to set.
    const std::size_t setting = std::min(FMaxCount, std::size_t{1} << 20) * kReceiveBytesPerInterface / 2;
    LogMain(FillText(lReceiveBufferSmall,
                     {std::to_string(granted / 1024), std::to_string(FItems.size()),
                      std::to_string((needed + 1023) / 1024), std::to_string(setting), std::to_string(FMaxCount)}));
}

void TKorvaneDevices::NoteCountFell()
{
    if (FItems.size() < FMaxCount) {
        FLimitLogged = false;
    }
}

TKorvaneDevices::~TKorvaneDevices()
{
    // Virtual calls in a destructor do not reach a derived class; the qualified name makes it
    // plain that this class's Clear runs.
    TKorvaneDevices::Clear();
}

std::size_t TKorvaneDevices::IndexOf(const std::string& IP, const TIdBytes& ID) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i]->IP() == IP && FItems[i]->CompareID(ID)) {
            return i;
        }
    }
    return FItems.size();
}

TKorvaneDevice* TKorvaneDevices::GetByIPID(const std::string& IP, const TIdBytes& ID)
{
    const std::size_t i = IndexOf(IP, ID);
    return i < FItems.size() ? FItems[i].get() : nullptr;
}

const TKorvaneDevice* TKorvaneDevices::GetByIPID(const std::string& IP, const TIdBytes& ID) const
{
    const std::size_t i = IndexOf(IP, ID);
    return i < FItems.size() ? FItems[i].get() : nullptr;
}

void TKorvaneDevices::CreateNew(const std::string& IP, const TIdBytes& ID, const std::string& Version,
                                std::uint8_t ModelIdentifier)
{
    // Looked up before the bound is tested, so a full list still resets the interfaces it already
    // holds.
    if (TKorvaneDevice* known = GetByIPID(IP, ID)) {
        known->Reset();
        if (FObserver) {
            FObserver->DeviceReset(*known);
        }
        return;
    }
    if (FItems.size() >= FMaxCount) {
        if (!FLimitLogged) {
            FLimitLogged = true;
            LogMain(lInterfaceLimitReached + " " + std::to_string(FMaxCount));
        }
        return;
    }
    CreateNewKorvaneDevice(IP, ID, Version, ModelIdentifier);
}

void TKorvaneDevices::CreateNewKorvaneDevice(const std::string& IP, const TIdBytes& ID, const std::string& Version,
                                             std::uint8_t ModelIdentifier)
{
    // Every record must name a row of the model table: the panel and the
    // firmware catalogue look the row up by this byte.
    if (!IsKnownModel(ModelIdentifier)) {
        throw std::invalid_argument("no device model " + std::to_string(ModelIdentifier));
    }
    auto device = std::make_unique<TKorvaneDevice>(FudpServer);
    device->SetIP(IP);
    device->AssignID(ID);
    device->SetCurrentVersion(Version);
    device->SetModelIdentifier(ModelIdentifier);
    // Built before the record is moved into the list: device is null afterwards, and an exception
    // here leaves the list unchanged.
    const std::string line = lNewDeviceFound + " " + KorvaneDeviceArray.at(ModelIdentifier).Description + " (" +
                             device->GetIDAsText() + ") IP:" + IP;
    device->SetObserver(FObserver);
    // The reference survives the move because the vector holds pointers; the record itself keeps
    // its address when the vector grows.
    const TKorvaneDevice& added = *device;
    FItems.push_back(std::move(device));
    LogMain(line);
    if (FObserver) {
        FObserver->DeviceRegistered(added);
    }
    CheckReceiveBuffer();
}

void TKorvaneDevices::ProcessSM()
{
    ProcessSM([](const TKorvaneDevice&) { return true; });
}

void TKorvaneDevices::ProcessSM(const std::function<bool(const TKorvaneDevice&)>& which)
{
    // A record whose datagram cannot be sent (an interface at an address no
    // route leads to) must not hold up the others: each record gets its
    // step, and the first failure is raised once all have had theirs.
    std::exception_ptr failure;
    // Past kLockRequestsPerCycle lock requests due, the records from index
    // lockFrom on keep theirs for a later cycle.
    std::size_t lockFrom = FItems.size();
    std::size_t locks = 0;
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i]->State() == ldSendLock && which(*FItems[i]) && ++locks > kLockRequestsPerCycle) {
            lockFrom = i;
            break;
        }
    }
    if (FObserver && locks != 0) {
        // Told once, before the first of them leaves, in the order they
        // are stepped.
        std::vector<const TKorvaneDevice*> locking;
        for (std::size_t i = std::min(lockFrom, FItems.size()); i-- > 0;) {
            if (FItems[i]->State() == ldSendLock && which(*FItems[i])) {
                locking.push_back(FItems[i].get());
            }
        }
        FObserver->LocksRequesting(locking);
    }
    for (std::size_t i = FItems.size(); i-- > 0;) {
        TKorvaneDevice& device = *FItems.at(i);
        if (i >= lockFrom && device.State() == ldSendLock) {
            continue;
        }
        if (!which(device)) {
            continue;
        }
        try {
            device.ProcessSM();
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void TKorvaneDevices::CancelAll()
{
    for (std::size_t i = FItems.size(); i-- > 0;) {
        TKorvaneDevice& device = *FItems.at(i);
        if (device.State() == ldWaitLocked) {
            device.CancelProcess();
        }
    }
}

TReleaseCount TKorvaneDevices::ReleaseAll(const std::function<bool(const TKorvaneDevice&)>& which)
{
    TReleaseCount count;
    for (std::size_t i = FItems.size(); i-- > 0;) {
        TKorvaneDevice& device = *FItems.at(i);
        if (which && !which(device)) {
            continue;
        }
        const TKorvaneDeviceSM state = device.State();
        if (!device.LockRequested() || state == ldRemoveFromList || state == ldInvalid) {
            continue;
        }
        try {
            if (state == ldSendDoneAndUnlock) {
                // The interface has every line: it gets the final datagram
                // now, the program does not wait for the quiet window.
                device.SendDoneNow();
                ++count.Finished;
            } else if (state == ldWaitNext && device.UploadOpen()) {
                LogMain(lCanceledByUser + " " + device.IP());
                device.CancelProcess();
                ++count.Cancelled;
            } else {
                device.CancelProcess();
                ++count.Unlocked;
            }
        } catch (const std::exception& e) {
            ++count.Failed;
            LogMain(e.what());
        }
    }
    return count;
}

void TKorvaneDevices::Clear()
{
    while (!FItems.empty()) {
        // The record leaves the vector before it is destroyed, so the list never holds one that is
        // half gone.
        std::unique_ptr<TKorvaneDevice> last = std::move(FItems.back());
        FItems.pop_back();
        last.reset();
    }
    NoteCountFell();
}

std::unique_ptr<TKorvaneDevice> TKorvaneDevices::Extract(std::size_t index)
{
    if (index >= FItems.size()) {
        throw std::out_of_range("TKorvaneDevices::Extract: no record at this index");
    }
    std::unique_ptr<TKorvaneDevice> device = std::move(FItems[index]);
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
    NoteCountFell();
    return device;
}

void TKorvaneDevices::Reinsert(std::size_t index, std::unique_ptr<TKorvaneDevice> device)
{
    if (!device) {
        return;
    }
    // The list may have shrunk since Extract, and inserting past the end is undefined; index 7 in
    // a list of 5 becomes 5, an append.
    if (index > FItems.size()) {
        index = FItems.size();
    }
    FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(index), std::move(device));
}

void TKorvaneDevices::SetObserver(TUploadObserver* observer)
{
    FObserver = observer;
    for (const auto& device : FItems) {
        device->SetObserver(observer);
    }
}
