#pragma once
// The device list: owns the device records, in discovery order.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/classKorvaneDevice.h"

class TKorvaneDevices {
public:
    explicit TKorvaneDevices(TUdpEndpoint& udpServer);
    virtual ~TKorvaneDevices();
    TKorvaneDevices(const TKorvaneDevices&) = delete;
    TKorvaneDevices& operator=(const TKorvaneDevices&) = delete;

    std::size_t Count() const { return FItems.size(); }
    TKorvaneDevice& Items(std::size_t index) const { return *FItems.at(index); }

    // First record whose IP equals IP exactly and whose CompareID(ID) holds.
    TKorvaneDevice* GetByIPID(const std::string& IP, const TIdBytes& ID) const;
    // Registers a ping reply: resets a known pair, or creates, appends and
    // logs a new record (then tells the observer: DeviceRegistered).
    void CreateNew(const std::string& IP, const TIdBytes& ID, const std::string& Version, std::uint8_t ModelIdentifier);
    // ProcessSM of every record, last to first. A record that throws does
    // not stop the others; the first exception is raised after the last
    // record has had its step.
    void ProcessSM();
    // The same for the records for which which() holds.
    void ProcessSM(const std::function<bool(const TKorvaneDevice&)>& which);
    // CancelProcess of every record in ldWaitLocked, last to first.
    void CancelAll();
    // Frees every record, last to first.
    virtual void Clear();
    // Takes the record at index out of the list; the caller frees it.
    std::unique_ptr<TKorvaneDevice> Extract(std::size_t index);
    // Puts a record taken out by Extract back at index (when its removal
    // could not be completed).
    void Reinsert(std::size_t index, std::unique_ptr<TKorvaneDevice> device);

    // Who hears of registrations and uploads: handed to every record, those
    // in the list and those created later. nullptr (the default): nobody, and
    // everything goes on as without one. The observer must outlive the list
    // or be taken back (nullptr) first.
    void SetObserver(TUploadObserver* observer);
    TUploadObserver* Observer() const { return FObserver; }

private:
    void CreateNewKorvaneDevice(const std::string& IP, const TIdBytes& ID, const std::string& Version,
                                std::uint8_t ModelIdentifier);

    TUdpEndpoint& FudpServer;
    std::vector<std::unique_ptr<TKorvaneDevice>> FItems;
    TUploadObserver* FObserver = nullptr;
};
