#include "link/classKorvaneDevice.h"

#include <array>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <vector>

#include "link/bufferHelper.h"
#include "link/logMain.h"
#include "texts/language.h"

namespace {
constexpr std::size_t kSendBufferSize = 500;
constexpr std::size_t kHeaderLength = 17;
// The longest line one opFirmwareLine can carry in the send buffer.
constexpr std::size_t kMaxLineLength = kSendBufferSize - kHeaderLength; // 483
constexpr std::int32_t kLockTimeout = 1000;
constexpr std::int32_t kLineTimeout = 500;
constexpr std::int32_t kLCDUpdateThreshold = 50;

constexpr std::uint8_t opLock = 2;
constexpr std::uint8_t opDoneAndUnlock = 6;
constexpr std::uint8_t opUnlock = 7;
constexpr std::uint8_t opLCDStatus = 8;

// Decodes UTF-8 text into code points; false when the text is not valid UTF-8.
bool DecodeUtf8(const std::string& text, std::vector<char32_t>& out)
{
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            return false;
        }
        if (extra > text.size() - i - 1) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        static constexpr std::array<char32_t, 4> kMinimum = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return true;
}

// Writes the common part of a datagram with a fixed payload: header, ID,
// opcode and a one-byte payload length (the high byte is 0).
void PutFixedHeader(TIdBytes& buffer, const TIdBytes& id, std::uint8_t opcode, std::uint8_t payloadLength)
{
    PutHeader(buffer);
    for (std::size_t i = 0; i < 4; ++i) {
        buffer.at(10 + i) = id.at(i);
    }
    buffer.at(14) = opcode;
    buffer.at(15) = 0x00;
    buffer.at(16) = payloadLength;
}

std::string FileNameOnly(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}
} // namespace

TKorvaneDevice::TKorvaneDevice(TUdpEndpoint& udpServer)
    : FudpServer(udpServer)
    , FID(4, 0)
    , FSendBuffer(kSendBufferSize, 0)
{
    Reset();
}

TKorvaneDevice::~TKorvaneDevice()
{
    CloseFirmwareFile();
}

void TKorvaneDevice::ProcessSM()
{
    switch (FState) {
    case ldInvalid:
    case ldNoFirmwareFileForThisDevice:
    case ldSendUnlock:
    case ldRemoveFromList:
        break;
    case ldSendLock:
        PutFixedHeader(FSendBuffer, FID, opLock, 0);
        SendBuffer();
        FState = ldWaitLocked;
        FTimoutCounter = 0;
        break;
    case ldWaitLocked:
        ++FTimoutCounter;
        if (FTimoutCounter > kLockTimeout) {
            FState = ldRemoveFromList;
            LogMain(lRemovedTimeout + " " + FIP);
        }
        break;
    case ldIsLockedUserMusTtart:
        FTimoutCounter = 0;
        FStatusLCDDisplayUpdateCounter = 999;
        break;
    case ldWaitNext:
        ++FTimoutCounter;
        if (FTimoutCounter > kLineTimeout) {
            FState = ldRemoveFromList;
            LogMain(lRemovedTimeout + " " + FIP);
        }
        break;
    case ldSendDoneAndUnlock: {
        // A version that is not exactly two characters, or whose characters
        // cannot each go into one byte, is not sent: the device is removed
        // without a final datagram.
        std::vector<char32_t> version;
        if (DecodeUtf8(FNewVersion, version) && version.size() == 2 && version[0] < 256 && version[1] < 256) {
            PutFixedHeader(FSendBuffer, FID, opDoneAndUnlock, 3);
            FSendBuffer.at(17) = static_cast<std::uint8_t>(version[0]);
            FSendBuffer.at(18) = static_cast<std::uint8_t>(version[1]);
            FSendBuffer.at(19) = FNewFirmwareType;
            SendBuffer();
            LogMain(lUploadingSuccess + " " + FIP);
        }
        FState = ldRemoveFromList;
        break;
    }
    }
}

bool TKorvaneDevice::CompareID(const TIdBytes& compID) const
{
    return compID.size() == 4 && compID == FID;
}

std::string TKorvaneDevice::GetIDAsText() const
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(8);
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint8_t b = FID.at(i);
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 0x0F]);
    }
    return text;
}

void TKorvaneDevice::Reset()
{
    FState = ldSendLock;
    FTimoutCounter = 0;
}

void TKorvaneDevice::AssignID(const TIdBytes& newID)
{
    if (newID.size() == 4) {
        FID = newID;
    }
}

void TKorvaneDevice::CancelProcess()
{
    CloseFirmwareFile();
    PutFixedHeader(FSendBuffer, FID, opUnlock, 0);
    SendBuffer();
    FState = ldRemoveFromList;
}

void TKorvaneDevice::SendNextFirmwareData()
{
    if (!FIsFirmwareFileOpened) {
        LogMain(lErrorFirmwareFile);
        FState = ldRemoveFromList;
        return;
    }
    FTimoutCounter = 0;

    if (FTextFile.peek() == std::ifstream::traits_type::eof()) {
        if (FTextFile.bad()) {
            throw std::runtime_error("firmware file cannot be read");
        }
        FState = ldSendDoneAndUnlock;
    } else {
        if (FCurrentLine == std::numeric_limits<std::int32_t>::max()) {
            throw std::overflow_error("firmware line counter overflow");
        }
        std::string line;
        std::getline(FTextFile, line, '\n');
        if (FTextFile.bad()) {
            throw std::runtime_error("firmware file cannot be read");
        }
        // LF or CR LF ends a line; a CR without LF after it (at the end of
        // the file) belongs to the line.
        if (!FTextFile.eof() && !line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        FillWithHEXData(FSendBuffer, line, FID);
        SendBuffer();
        FState = ldWaitNext;
        ++FCurrentLine;
    }

    // Saturates instead of wrapping: once above the threshold it stays there.
    if (FStatusLCDDisplayUpdateCounter < std::numeric_limits<std::int32_t>::max()) {
        ++FStatusLCDDisplayUpdateCounter;
    }
    if (FStatusLCDDisplayUpdateCounter > kLCDUpdateThreshold) {
        SendStatusToLCDDisplay();
    }
}

void TKorvaneDevice::SendStatusToLCDDisplay()
{
    std::int64_t pos = 0;
    if (FLineCount > 0) {
        pos = static_cast<std::int64_t>(FCurrentLine) * 20 / FLineCount;
    }
    PutFixedHeader(FSendBuffer, FID, opLCDStatus, 20);
    for (std::int64_t i = 0; i < 20; ++i) {
        FSendBuffer.at(static_cast<std::size_t>(17 + i)) = (i <= pos) ? 'X' : '.';
    }
    SendBuffer();
}

void TKorvaneDevice::OpenFirmwareFile(const std::string& Filename, const std::string& Version, std::uint8_t FirmwareType)
{
    FNewVersion = Version;
    FNewFirmwareType = FirmwareType;
    CloseFirmwareFile();
    // Each opened file starts a new upload, so the progress starts over.
    FCurrentLine = 0;

    FTextFile.open(Filename, std::ios::in | std::ios::binary);
    if (!FTextFile.is_open()) {
        CloseFirmwareFile();
        throw std::runtime_error("cannot open firmware file " + Filename);
    }

    // Count the lines with the rules SendNextFirmwareData reads them by, and
    // refuse a file that holds a line too long for one datagram.
    std::int32_t count = 0;
    std::size_t lineLength = 0; // bytes of the current line so far, CR included
    bool lastWasCR = false;
    bool inLine = false;
    std::array<char, 65536> chunk{};
    auto refuse = [&]() {
        CloseFirmwareFile();
        const std::string lineNumber = std::to_string(static_cast<std::int64_t>(count) + 1);
        LogMain(lErrorFirmwareLineTooLong + " " + FileNameOnly(Filename) + " (line " + lineNumber + ")");
        throw std::runtime_error("firmware file refused: line " + lineNumber + " is longer than 483 characters");
    };
    auto countLine = [&]() {
        if (count == std::numeric_limits<std::int32_t>::max()) {
            CloseFirmwareFile();
            throw std::runtime_error("firmware file has too many lines");
        }
        ++count;
    };
    while (FTextFile) {
        FTextFile.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const std::streamsize got = FTextFile.gcount();
        for (std::streamsize k = 0; k < got; ++k) {
            const char c = chunk[static_cast<std::size_t>(k)];
            if (c == '\n') {
                if (lineLength - (lastWasCR ? 1 : 0) > kMaxLineLength) {
                    refuse();
                }
                countLine();
                lineLength = 0;
                lastWasCR = false;
                inLine = false;
                continue;
            }
            inLine = true;
            ++lineLength;
            lastWasCR = (c == '\r');
            // One byte more may still be the CR of a CR LF.
            if (lineLength > kMaxLineLength + 1) {
                refuse();
            }
        }
    }
    if (FTextFile.bad()) {
        CloseFirmwareFile();
        throw std::runtime_error("cannot read firmware file " + Filename);
    }
    if (inLine) {
        // The last line has no line break; a CR at its end belongs to it.
        if (lineLength > kMaxLineLength) {
            refuse();
        }
        countLine();
    }

    FTextFile.clear();
    FTextFile.seekg(0, std::ios::beg);
    if (!FTextFile) {
        CloseFirmwareFile();
        throw std::runtime_error("cannot read firmware file " + Filename);
    }
    FLineCount = count;
    FIsFirmwareFileOpened = true;
}

void TKorvaneDevice::CloseFirmwareFile()
{
    if (FTextFile.is_open()) {
        FTextFile.close();
    }
    FTextFile.clear();
    FIsFirmwareFileOpened = false;
}

void TKorvaneDevice::SendBuffer()
{
    const std::size_t size = static_cast<std::size_t>(FSendBuffer.at(15)) * 256 + FSendBuffer.at(16) + kHeaderLength;
    if (size > FSendBuffer.size()) {
        throw std::out_of_range("SendBuffer: payload length beyond the send buffer");
    }
    const TIdBytes datagram(FSendBuffer.begin(), FSendBuffer.begin() + static_cast<std::ptrdiff_t>(size));
    FudpServer.SendBuffer(FIP, FudpServer.DefaultPort(), datagram);
}
