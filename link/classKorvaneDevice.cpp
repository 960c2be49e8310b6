#include "link/classKorvaneDevice.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

#include "link/bufferHelper.h"
#include "link/logMain.h"
#include "link/uploadRecord.h"
#include "link/version.h"
#include "platform/taskPeriod.h"
#include "texts/language.h"
#include "texts/utf8.h"

namespace {
// How long a lock reply, and a line's acknowledgement, may take: the record
// counts task cycles and gives up in the cycle after the last one.
constexpr std::chrono::seconds kLockWait{50};
constexpr std::chrono::seconds kLineWait{25};
constexpr std::int32_t kLockTimeout = TaskCycles(kLockWait);
constexpr std::int32_t kLineTimeout = TaskCycles(kLineWait);
static_assert(kLockTimeout == 1000 && kLineTimeout == 500, "1000 and 500 task cycles");
constexpr std::int32_t kLCDUpdateThreshold = 50;
// How far the wall clock may have moved against the steady clock between a
// line's send and the read of an acknowledgement for the system's receive
// time to be compared with the send time: a wall clock set back meanwhile
// could make an acknowledgement that came after the line look early.
constexpr std::int64_t kClockStepToleranceNs = 50'000;

std::string FileNameOnly(const std::string& path)
{
    return Utf8FromPath(PathFromUtf8(path).filename());
}
} // namespace

TKorvaneDevice::TKorvaneDevice(TUdpEndpoint& udpServer)
    : FudpServer(udpServer)
    , FID(4, 0)
    , FSendBuffer(kSendBufferSize, 0)
    , FStatusBuffer(kHeaderLength + kLCDStatusLength, 0)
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
        PutCommand(FSendBuffer, FID, opLock, 0);
        if (FObserver) {
            FObserver->LockRequesting(*this);
        }
        SendBuffer();
        FLockRequested = true;
        FState = ldWaitLocked;
        FTimoutCounter = 0;
        break;
    case ldWaitLocked:
        ++FTimoutCounter;
        if (FTimoutCounter > kLockTimeout) {
            FState = ldRemoveFromList;
            LogMain(lRemovedTimeout + " " + FPeer.Text());
            if (FObserver) {
                FObserver->LockTimedOut(*this);
            }
            UnlockAfterTimeout();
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
            LogMain(lRemovedTimeout + " " + FPeer.Text());
            // The result follows the release, so that whoever hears it
            // knows whether the interface was let go.
            try {
                UnlockAfterTimeout();
            } catch (...) {
                EndUpload(TUploadResult::Timeout);
                throw;
            }
            EndUpload(TUploadResult::Timeout);
        }
        break;
    case ldSendDoneAndUnlock:
        // The quiet window: a surplus acknowledgement, or a late line still
        // on its way to the interface, would prove that it did not get the
        // lines as they were counted; it is seen (LineAcknowledged) before
        // the interface is told the upload is complete.
        if (FUploadOpen && !QuietWindowOver()) {
            break;
        }
        SendDone();
        break;
    }
}

std::chrono::nanoseconds TKorvaneDevice::QuietWindow() const
{
    const std::chrono::nanoseconds trips{kQuietRoundTrips * FLongestRoundTripNs};
    return std::clamp<std::chrono::nanoseconds>(trips, kQuietWindowMin, kQuietWindowMax);
}

bool TKorvaneDevice::QuietWindowOver()
{
    // Counted in task cycles (the cycle after the last acknowledgement is
    // the first), and on the endpoint's clock where it tells the time: a
    // timer that fires early does not shorten the window.
    ++FTimoutCounter;
    const auto window = QuietWindow();
    const auto cycles = static_cast<std::int32_t>((window + kTaskPeriod - std::chrono::nanoseconds(1)) / kTaskPeriod);
    if (FTimoutCounter <= cycles) {
        return false;
    }
    if (FLastAckAt.Known() && FTimoutCounter <= cycles + kQuietWindowSpareCycles) {
        const TUdpMoment now = FudpServer.Now();
        if (now.Known() && now.SteadyNs - FLastAckAt.SteadyNs < window.count()) {
            return false;
        }
    }
    return true;
}

void TKorvaneDevice::SendDoneNow()
{
    if (FState == ldSendDoneAndUnlock) {
        SendDone();
    }
}

void TKorvaneDevice::SendDone()
{
    // What was sent is what the interface gets the new version for: a file
    // changed on disk since its lines were read is no longer the file sent.
    if (FUploadOpen && FIsFirmwareFileOpened && !FFirmwareFile.UnchangedSinceRead()) {
        ReleaseUnfinishedUpload(lErrorFirmwareFileChanged, TUploadFailure::FileChanged);
        return;
    }
    // A version that is not exactly two characters, or whose characters
    // cannot each go into one byte, is not sent: the device is removed
    // without a final datagram.
    if (const auto version = TVersion::WireBytes(FNewVersion)) {
        PutCommand(FSendBuffer, FID, opDoneAndUnlock, 3);
        FSendBuffer.at(kHeaderLength) = (*version)[0];
        FSendBuffer.at(kHeaderLength + 1) = (*version)[1];
        FSendBuffer.at(kHeaderLength + 2) = FNewFirmwareType;
        SendBuffer();
        if (FIsFirmwareFileOpened) {
            FSentSha256 = FFirmwareFile.ReadSha256();
        }
        if (FObserver) {
            FObserver->Releasing(*this, TRelease::DoneSent);
        }
        LogMain(lUploadingSuccess + " " + FPeer.Text());
        FinishUpload();
    }
    FState = ldRemoveFromList;
}

TStartOutcome TKorvaneDevice::StartUpload(const std::string& file, const std::string& version,
                                          const std::function<void()>& opened, std::int32_t attempt)
{
    FAttempt = attempt < 1 ? 1 : attempt;
    LogMain(lUploading);
    try {
        // The file is held open from here to the end of the upload.
        OpenFirmwareFile(file, version, 0);
    } catch (const std::exception&) {
        // Gone or spoilt since it was offered: the send below says so.
    }
    if (FIsFirmwareFileOpened && opened && FLineCount > 0) {
        opened();
    }
    try {
        SendNextFirmwareData();
    } catch (const std::exception& e) {
        LogMain(e.what());
        if (FState == ldWaitNext) {
            return TStartOutcome::Started; // the line went out, its progress text did not
        }
        if (FState == ldIsLockedUserMusTtart) {
            CloseFirmwareFile(); // a record that waits holds no file open
        }
        return TStartOutcome::NotSent;
    }
    if (FState == ldRemoveFromList) {
        return TStartOutcome::Left;
    }
    if (FState == ldIsLockedUserMusTtart) {
        CloseFirmwareFile();
        return TStartOutcome::Refused;
    }
    return TStartOutcome::Started;
}

void TKorvaneDevice::LockGranted()
{
    if (FState == ldWaitLocked) {
        FState = ldIsLockedUserMusTtart;
    }
}

bool TKorvaneDevice::NoFirmwareFound()
{
    if (FState != ldIsLockedUserMusTtart) {
        return false;
    }
    FState = ldNoFirmwareFileForThisDevice;
    return true;
}

bool TKorvaneDevice::CompareID(const TIdBytes& compID) const
{
    return compID.size() == 4 && compID == FID;
}

std::string TKorvaneDevice::GetIDAsText() const
{
    return IDText(FID);
}

void TKorvaneDevice::Reset()
{
    EndUpload(TUploadResult::Failed, TUploadFailure::AnsweredPing);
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
    SendUnlock();
    FState = ldRemoveFromList;
    EndUpload(TUploadResult::Cancelled);
}

void TKorvaneDevice::UnlockAfterTimeout()
{
    // An interface that is alive (only its lock reply or an acknowledgement
    // was lost) is released instead of staying locked until it is restarted.
    // Once: the record is already on its way out of the list.
    SendUnlock();
}

void TKorvaneDevice::SendNextFirmwareData()
{
    if (!FIsFirmwareFileOpened) {
        LogMain(lErrorFirmwareFile);
        if (FOpenRefusal == TUploadFailure::LineTooLong && FState == ldIsLockedUserMusTtart) {
            // The file was refused at its opening: the upload that was asked
            // for has its result (and its row) all the same.
            BeginUpload();
        }
        // The record goes; the interface it asked for its lock is released
        // so that discovery finds it again (once: a removed record sends
        // nothing more).
        const bool release = FLockRequested && FState != ldRemoveFromList;
        FState = ldRemoveFromList;
        if (release) {
            try {
                SendUnlock();
            } catch (...) {
                EndUpload(TUploadResult::Failed, FOpenRefusal);
                throw;
            }
        }
        EndUpload(TUploadResult::Failed, FOpenRefusal);
        return;
    }
    if (FState == ldIsLockedUserMusTtart) {
        BeginUpload();
        if (FLineCount == 0) {
            // An empty file would end at once with opDoneAndUnlock and the
            // new version, as if the interface had been updated: refused
            // before anything is sent. The record stays locked and waiting,
            // so that another version may be chosen.
            LogMain(lErrorFirmwareFileEmpty + " " + FileNameOnly(FOpenedFilename) + " " + FPeer.Text());
            // Released at once: it is found again, and another version may
            // be chosen then.
            CloseFirmwareFile();
            FState = ldRemoveFromList;
            try {
                SendUnlock();
            } catch (...) {
                EndUpload(TUploadResult::Failed);
                throw;
            }
            EndUpload(TUploadResult::Failed);
            return;
        }
    }
    FTimoutCounter = 0;

    if (FFirmwareFile.AtEnd()) {
        if (FLinesRead < FLineCount || FFirmwareFile.BytesRead() != FFirmwareFile.Size()) {
            // Fewer lines or bytes than counted: the file was shortened
            // meanwhile.
            ReleaseUnfinishedUpload(lErrorFirmwareFileChanged, TUploadFailure::FileChanged);
            return;
        }
        if (FCurrentLine < FLineCount) {
            // A line was read but could not be sent (and an acknowledgement
            // came all the same).
            ReleaseUnfinishedUpload(lErrorFirmwareLineNotSent, TUploadFailure::LineNotSent);
            return;
        }
        FState = ldSendDoneAndUnlock;
        FTimoutCounter = 0;
        // The progress text alone: the file is through.
        FStatusLCDDisplayUpdateCounter = NextUpdateCounter();
        if (FStatusLCDDisplayUpdateCounter > kLCDUpdateThreshold) {
            SendStatusToLCDDisplay();
        }
        return;
    }

    if (FCurrentLine == std::numeric_limits<std::int32_t>::max()) {
        throw std::overflow_error("firmware line counter overflow");
    }
    if (FLinesRead >= FLineCount) {
        // More lines than counted: the file grew meanwhile.
        ReleaseUnfinishedUpload(lErrorFirmwareFileChanged, TUploadFailure::FileChanged);
        return;
    }
    const std::string line = FFirmwareFile.ReadLine();
    ++FLinesRead;
    const bool cut =
        FFirmwareFile.LastLineEndedFile() && (FLinesRead < FLineCount || FFirmwareFile.EndsWithLineBreak() ||
                                              FFirmwareFile.BytesRead() != FFirmwareFile.Size());
    if (cut || FFirmwareFile.BytesRead() > FFirmwareFile.Size()) {
        // A piece of a line cut off where the file now ends, or more bytes
        // than counted.
        ReleaseUnfinishedUpload(lErrorFirmwareFileChanged, TUploadFailure::FileChanged);
        return;
    }
    FillWithHEXData(FSendBuffer, line, FID);
    // The line and its progress text leave in one request, in that order;
    // the text already counts the line as sent.
    const std::int32_t counter = NextUpdateCounter();
    std::array<TByteSpan, 2> datagrams{Built(FSendBuffer), TByteSpan()};
    std::size_t count = 1;
    if (counter > kLCDUpdateThreshold) {
        BuildStatus(FCurrentLine + 1);
        datagrams[1] = Built(FStatusBuffer);
        count = 2;
    }
    // Right before the send: what is read or received before this moment
    // cannot acknowledge this line.
    const TSendMark mark = FudpServer.MarkSend();
    try {
        FudpServer.SendBuffers(FPeer, FudpServer.DefaultPort(), std::span(datagrams.data(), count));
    } catch (const EUdpError& e) {
        if (e.Sent() > 0) {
            // The line went out, its progress text did not.
            LineSent(counter, mark);
        }
        throw;
    }
    LineSent(counter, mark);
}

std::int32_t TKorvaneDevice::NextUpdateCounter() const
{
    // Saturates instead of wrapping: once above the threshold it stays there.
    if (FStatusLCDDisplayUpdateCounter < std::numeric_limits<std::int32_t>::max()) {
        return FStatusLCDDisplayUpdateCounter + 1;
    }
    return FStatusLCDDisplayUpdateCounter;
}

void TKorvaneDevice::LineSent(std::int32_t updateCounter, const TSendMark& mark)
{
    FState = ldWaitNext;
    ++FCurrentLine;
    FStatusLCDDisplayUpdateCounter = updateCounter;
    FLineMark = mark;
}

void TKorvaneDevice::ReleaseUnfinishedUpload(const std::string& reason, TUploadFailure cause)
{
    // The interface did not get the lines counted when the file was opened:
    // the upload is not finished. It is released without a new version, as
    // by a cancel.
    CloseFirmwareFile();
    SendUnlock();
    FState = ldRemoveFromList;
    LogMain(reason + " " + FileNameOnly(FOpenedFilename) + " " + FPeer.Text());
    EndUpload(TUploadResult::Failed, cause);
}

void TKorvaneDevice::SendStatusToLCDDisplay()
{
    BuildStatus(FCurrentLine);
    FudpServer.SendTo(FPeer, FudpServer.DefaultPort(), Built(FStatusBuffer));
}

void TKorvaneDevice::BuildStatus(std::int32_t line)
{
    std::int64_t pos = 0;
    if (FLineCount > 0) {
        pos = static_cast<std::int64_t>(line) * 20 / FLineCount;
    }
    PutCommand(FStatusBuffer, FID, opLCDStatus, kLCDStatusLength);
    for (std::size_t i = 0; i < kLCDStatusLength; ++i) {
        FStatusBuffer.at(kHeaderLength + i) = (static_cast<std::int64_t>(i) <= pos) ? 'X' : '.';
    }
}

void TKorvaneDevice::OpenFirmwareFile(const std::string& Filename, const std::string& Version,
                                      std::uint8_t FirmwareType)
{
    FNewVersion = Version;
    FNewFirmwareType = FirmwareType;
    CloseFirmwareFile();
    // Each opened file starts a new upload, so the progress starts over.
    FCurrentLine = 0;
    FLinesRead = 0;
    FOpenRefusal = TUploadFailure::FileProblem;
    FRefusedLine = 0;
    try {
        FFirmwareFile.Open(Filename);
    } catch (const EFirmwareLineTooLong& e) {
        FOpenRefusal = TUploadFailure::LineTooLong;
        FRefusedLine = e.LineNumber;
        FFirmwareFilename = Filename;
        LogMain(lErrorFirmwareLineTooLong + " " + FileNameOnly(Filename) + " (line " + std::to_string(e.LineNumber) +
                ")");
        throw;
    }
    FLineCount = FFirmwareFile.LineCount();
    FOpenedFilename = Filename;
    FIsFirmwareFileOpened = true;
    FFirmwareFilename = Filename;
}

void TKorvaneDevice::CloseFirmwareFile()
{
    FFirmwareFile.Close();
    FIsFirmwareFileOpened = false;
}

void TKorvaneDevice::SendUnlock()
{
    PutCommand(FSendBuffer, FID, opUnlock, 0);
    try {
        SendBuffer();
    } catch (...) {
        if (FObserver) {
            FObserver->Releasing(*this, TRelease::UnlockNotSent);
        }
        throw;
    }
    if (FObserver) {
        FObserver->Releasing(*this, TRelease::UnlockSent);
    }
}

void TKorvaneDevice::SendBuffer()
{
    FudpServer.SendTo(FPeer, FudpServer.DefaultPort(), Built(FSendBuffer));
}

TByteSpan TKorvaneDevice::Built(const TIdBytes& buffer)
{
    return TByteSpan(buffer.data(), DatagramSize(buffer));
}

void TKorvaneDevice::LineAcknowledged(const TReceiveInfo& info)
{
    if (FState != ldWaitNext && FState != ldSendDoneAndUnlock) {
        return;
    }
    const TUploadFailure evidence = DuplicateEvidence(info);
    if (evidence != TUploadFailure::Unknown) {
        EndOnDuplicate(evidence);
        return;
    }
    if (FState != ldWaitNext) {
        return;
    }
    if (info.ReadAt.Known() && FLineMark.At.Known()) {
        FLongestRoundTripNs = std::max(FLongestRoundTripNs, info.ReadAt.SteadyNs - FLineMark.At.SteadyNs);
    }
    FLastAckAt = info.ReadAt;
    SendNextFirmwareData();
}

void TKorvaneDevice::LineRefused(const TReceiveInfo& info)
{
    if (FState != ldWaitNext && FState != ldSendDoneAndUnlock) {
        return;
    }
    const TUploadFailure evidence = DuplicateEvidence(info);
    if (evidence != TUploadFailure::Unknown) {
        EndOnDuplicate(evidence);
    } else if (FState == ldWaitNext) {
        EndUpload(TUploadResult::Refused);
    }
}

TUploadFailure TKorvaneDevice::DuplicateEvidence(const TReceiveInfo& info) const
{
    if (!FUploadOpen) {
        return TUploadFailure::Unknown;
    }
    if (FState == ldSendDoneAndUnlock) {
        // Every line has had its acknowledgement: this one is one too many.
        return TUploadFailure::AckAfterLastLine;
    }
    if (FState != ldWaitNext) {
        return TUploadFailure::Unknown;
    }
    // Received by the system before the line went out. Compared on the wall
    // clock only while it kept pace with the steady clock from the send to
    // the read (it was not set back meanwhile).
    if (info.ReceivedWallNs != 0 && info.ReadAt.Known() && FLineMark.At.Known()) {
        const std::int64_t offsetAtSend = FLineMark.At.WallNs - FLineMark.At.SteadyNs;
        const std::int64_t offsetAtRead = info.ReadAt.WallNs - info.ReadAt.SteadyNs;
        if (offsetAtRead - offsetAtSend > -kClockStepToleranceNs && info.ReceivedWallNs < FLineMark.At.WallNs) {
            return TUploadFailure::AckReceivedEarly;
        }
    }
    // Read before the line went out: the acknowledgement read before it was
    // the one that sent it, so this is a second one.
    if (info.ReadIndex != 0 && FLineMark.ReadCount != 0 && info.ReadIndex <= FLineMark.ReadCount) {
        return TUploadFailure::AckReadEarly;
    }
    return TUploadFailure::Unknown;
}

void TKorvaneDevice::EndOnDuplicate(TUploadFailure cause)
{
    // No further line: the lines the interface got are not the lines counted.
    CloseFirmwareFile();
    const auto end = [&] {
        FState = ldRemoveFromList;
        LogMain(FillText(lUpdateDuplicated, {ModelText(FModelIdentifier), GetIDAsText(), FPeer.Text()}));
        EndUpload(TUploadResult::Failed, cause);
    };
    try {
        SendUnlock();
    } catch (...) {
        end();
        throw;
    }
    end();
}

void TKorvaneDevice::AbandonUpload()
{
    EndUpload(TUploadResult::Failed);
}

void TKorvaneDevice::BeginUpload()
{
    // A start before the previous one had a result (its first line could not
    // be sent): that one could not go on.
    EndUpload(TUploadResult::Failed);
    FUploadOpen = true;
    FFailureCause = TUploadFailure::Unknown;
    FLineMark = {};
    FLastAckAt = {};
    FLongestRoundTripNs = 0;
    FSentSha256.clear();
    if (FObserver) {
        FObserver->UploadStarted(*this);
    }
}

void TKorvaneDevice::FinishUpload()
{
    if (!FUploadOpen) {
        return;
    }
    FUploadOpen = false;
    if (FObserver) {
        FObserver->UploadDone(*this);
    }
}

void TKorvaneDevice::EndUpload(TUploadResult result, TUploadFailure cause)
{
    if (!FUploadOpen) {
        return;
    }
    FUploadOpen = false;
    FFailureCause = result == TUploadResult::Failed ? cause : TUploadFailure::Unknown;
    if (FObserver) {
        FObserver->UploadEnded(*this, result);
    }
}
