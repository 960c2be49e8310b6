#pragma once
// One discovered interface: its identity (ID, IP address, model, reported
// version) and the state machine of its firmware upload. Sends through the
// program's one UDP endpoint; errors of the endpoint (EUdpError) propagate to
// the caller, and every state change follows its send, so the state never
// moves past a datagram that was not sent.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "link/defines.h"
#include "link/firmwareFile.h"
#include "link/uploadObserver.h"
#include "platform/udpEndpoint.h"

// What a start (TKorvaneDevice::StartUpload) came to.
enum class TStartOutcome {
    Started, // the first line went out: the upload is under way
    Left,    // the file could not be opened (or read), or was refused (empty, a line too long): the record
             // logged it, let its interface go and leaves the list
    Refused, // the file was refused before anything was sent; the record waits on for its start, its file
             // closed (kept for callers: no refusal ends so now)
    NotSent, // the first line could not be sent (its error logged); the record waits on, its file closed
};

class TKorvaneDevice {
public:
    explicit TKorvaneDevice(TUdpEndpoint& udpServer);
    virtual ~TKorvaneDevice();
    TKorvaneDevice(const TKorvaneDevice&) = delete;
    TKorvaneDevice& operator=(const TKorvaneDevice&) = delete;

    // One step of the state machine; called once per task cycle. Throws
    // EUdpError when opLock or opDoneAndUnlock cannot be sent (the step is
    // tried again on the next call). A final version that is not exactly two
    // characters (Unicode code points, UTF-8), or holds a character of code
    // 256 or more, sends nothing: the record is removed without it.
    // The lock time-out (1001st cycle in ldWaitLocked) and the line time-out
    // (501st in ldWaitNext) log lRemovedTimeout, set ldRemoveFromList and
    // then send one opUnlock, so that an interface whose reply was lost is
    // not left locked; when that opUnlock cannot be sent, EUdpError reaches
    // the caller and the record leaves all the same (it is not sent again).
    // After the last acknowledgement of an upload, opDoneAndUnlock waits
    // for a quiet window (QuietWindow): until no datagram of the upload can
    // still be on its way, kQuietRoundTrips times the longest line round
    // trip of the upload, at least kQuietWindowMin and at most
    // kQuietWindowMax, counted in task cycles from the cycle after the last
    // acknowledgement and checked on the endpoint's clock where it tells
    // the time. An acknowledgement or a refusal inside the window is
    // evidence of a duplicated or late datagram (LineAcknowledged). Then,
    // before it is sent, the file is checked again: a file whose size,
    // modification time or SHA-256 differs from what was read and sent
    // ends the upload as a changed file does (lErrorFirmwareFileChanged,
    // opUnlock, Failed with FileChanged), without opDoneAndUnlock.
    void ProcessSM();
    // See ProcessSM.
    static constexpr std::int64_t kQuietRoundTrips = 8;
    static constexpr std::chrono::milliseconds kQuietWindowMin{250};
    static constexpr std::chrono::milliseconds kQuietWindowMax{2000};
    // Cycles the clock may hold the window open past its count of cycles
    // (a clock that stands still must not hold it for ever).
    static constexpr std::int32_t kQuietWindowSpareCycles = 40;
    // The quiet window of the upload as it stands (see ProcessSM).
    std::chrono::nanoseconds QuietWindow() const;
    // In ldSendDoneAndUnlock: the final datagram now, without waiting for
    // the rest of the quiet window (the end of the program); the file is
    // still checked. In any other state nothing happens. Throws EUdpError
    // as ProcessSM does.
    void SendDoneNow();
    // The SHA-256 of the bytes of the file that were sent, taken when
    // opDoneAndUnlock went out (64 lower-case hexadecimal digits); "" before
    // that in each upload.
    const std::string& SentSha256() const { return FSentSha256; }
    // The SHA-256 of the file opened last, as it was when it was opened and
    // counted; "" when no file could be opened.
    const std::string& OpenedSha256() const { return FFirmwareFile.OpenedSha256(); }
    // True when compID has exactly 4 bytes equal to ID.
    bool CompareID(const TIdBytes& compID) const;
    // ID as 8 upper-case hexadecimal digits.
    std::string GetIDAsText() const;
    // State := ldSendLock, timeout counter := 0; nothing else changes. An
    // upload still open ends as Failed for the observer (the interface
    // answered a ping in the middle of it).
    void Reset();
    // Copies a 4-byte ID; any other length leaves ID unchanged.
    void AssignID(const TIdBytes& newID);

    // Closes the file, sends opUnlock, state := ldRemoveFromList; an open
    // upload ends as Cancelled for the observer. Throws EUdpError when
    // opUnlock cannot be sent; the file is closed then and the state unchanged.
    void CancelProcess();
    // Sends the next firmware line and, once the progress counter is past
    // its threshold, the progress text after it, both in one request to the
    // endpoint (SendBuffers); or ends the file.
    // Called in ldIsLockedUserMusTtart with a file open, it starts an upload:
    // the observer hears UploadStarted first. A file of 0 lines is refused
    // there: lErrorFirmwareFileEmpty is logged with the file's name and the
    // IP address, the upload ends as Failed, nothing is sent and the record
    // stays as it was (ldIsLockedUserMusTtart, the file open).
    // Without an open file: logs lErrorFirmwareFile, state := ldRemoveFromList,
    // and sends opUnlock to an interface that was asked for its lock (the
    // record was not finished yet), so that it is found again; a failure of
    // that send (EUdpError) reaches the caller, the record is removed all
    // the same.
    // An upload that did not send every line counted at opening is not
    // finished: when the file, changed in place since, ends before
    // LineCount lines or the bytes counted were read (the piece of a line it
    // may then end with is not sent), or holds a line or bytes beyond them
    // (lErrorFirmwareFileChanged),
    // or when it ends after a line that could not be sent
    // (lErrorFirmwareLineNotSent). The file is closed, opUnlock is sent, the
    // text is logged with the file's name and the IP address, and state :=
    // ldRemoveFromList (no opDoneAndUnlock, no progress text).
    // Throws EUdpError (send), std::runtime_error (read error),
    // std::out_of_range (a line changed on disk to more than 483 bytes) or
    // std::overflow_error; nothing is sent for that line, the state and
    // CurrentLine stay as they were and the file position is past the line.
    // When the line went out but its progress text did not (EUdpError with
    // Sent() 1), the line counts as sent: state := ldWaitNext, CurrentLine
    // moves on, and the error reaches the caller.
    void SendNextFirmwareData();
    // The start of one upload, as "Start update" does it: logs lUploading,
    // opens file for version (firmware type 0; a file that cannot be opened
    // leaves no file open, and the send below then logs lErrorFirmwareFile
    // and lets the interface go), calls opened when the file is open and
    // holds lines, and sends the first line (SendNextFirmwareData). An error
    // of that send is logged (its text); when the line went out all the same
    // (only its progress text did not), the upload is under way. Never
    // throws but what opened throws. attempt: which upload of this
    // interface in its batch this is (1; more for a retry), kept for the
    // journal (Attempt).
    TStartOutcome StartUpload(const std::string& file, const std::string& version,
                              const std::function<void()>& opened = {}, std::int32_t attempt = 1);
    // The interface granted its lock (opLockReply): in ldWaitLocked, state :=
    // ldIsLockedUserMusTtart; in any other state (a stray or forged reply
    // during an upload, say) nothing happens.
    void LockGranted();
    // No local firmware file for the interface's model: a record that waits
    // for its start (ldIsLockedUserMusTtart) goes to
    // ldNoFirmwareFileForThisDevice and true is returned; in any other state
    // nothing happens (false).
    bool NoFirmwareFound();
    // Sends the progress text for the interface's display.
    void SendStatusToLCDDisplay();
    // Records version and type, opens the file (binary) and counts its lines:
    // LF or CR LF ends a line, a lone CR belongs to the line, a last line
    // without a break counts. Starts CurrentLine again at 0. Throws
    // std::runtime_error when the file cannot be opened or read, or holds a
    // line longer than 483 bytes (that refusal is also logged with
    // lErrorFirmwareLineTooLong); no file is open then, and LineCount keeps
    // its previous value.
    // FirmwareFilename := Filename once it is open.
    void OpenFirmwareFile(const std::string& Filename, const std::string& Version, std::uint8_t FirmwareType);
    void CloseFirmwareFile();

    // An acknowledgement of a line (status other than 0xFF) from this
    // record's interface, with how it came in. While waiting for the
    // acknowledgement of a line (ldWaitNext) it sends the next line
    // (SendNextFirmwareData, same exceptions) - unless it is evidence of a
    // duplicated datagram: an acknowledgement cannot belong to the line
    // outstanding when the system received it before that line was sent
    // (info.ReceivedWallNs, compared on the wall clock, and only while the
    // wall clock has not been set since the line was sent), or when the
    // endpoint read it before that line was sent (info.ReadIndex: the
    // acknowledgement that sent the line was the one read before it). Through
    // the file and waiting to send opDoneAndUnlock (ldSendDoneAndUnlock), any
    // acknowledgement is such evidence. On evidence no further line goes out:
    // the file is closed, opUnlock is sent, one log line names the interface
    // and the cause (lUpdateDuplicated), the upload ends as Failed with the
    // cause (FailureCause) and state := ldRemoveFromList (also when opUnlock
    // cannot be sent: the EUdpError then reaches the caller). In every other
    // state nothing happens.
    void LineAcknowledged(const TReceiveInfo& info = {});
    // The interface refused a line (status 0xFF). While waiting for the
    // acknowledgement of the line sent last (ldWaitNext), the upload ends as
    // Refused for the observer; nothing else changes: the record still ends
    // by its time-out, which then reports nothing more. A refusal that is
    // evidence of a duplicated datagram (as for LineAcknowledged) ends the
    // upload as that evidence does.
    void LineRefused(const TReceiveInfo& info = {});
    // Why the last upload ended as Failed (Unknown when it did not).
    TUploadFailure FailureCause() const { return FFailureCause; }
    // The line (from 1) of the file refused at its opening for being too
    // long (FailureCause LineTooLong); 0 otherwise.
    std::int64_t RefusedLine() const { return FRefusedLine; }
    // The record leaves the list (or is dropped): an upload still open ends as
    // Failed for the observer.
    void AbandonUpload();
    // Who hears of this record's uploads; nullptr (the default): nobody.
    void SetObserver(TUploadObserver* observer) { FObserver = observer; }
    TUploadObserver* Observer() const { return FObserver; }
    // True from an upload's start until its final datagram or its end.
    bool UploadOpen() const { return FUploadOpen; }
    // True once opLock has gone out to the interface (it stays true when a
    // ping reply puts the record back to ldSendLock): the interface may be
    // locked by this program until the record is released or ends.
    bool LockRequested() const { return FLockRequested; }

    TKorvaneDeviceSM State() const { return FState; }
    void SeTtate(TKorvaneDeviceSM value) { FState = value; }
    const TIdBytes& ID() const { return FID; }
    const std::string& IP() const { return FPeer.Text(); }
    // The address every datagram of this record goes to, read from value
    // once here (see TPeerAddress; text that is no IPv4 address makes every
    // send throw EUdpError).
    void SetIP(const std::string& value) { FPeer = TPeerAddress(value); }
    const TPeerAddress& Peer() const { return FPeer; }
    std::int32_t LineCount() const { return FLineCount; }
    std::int32_t CurrentLine() const { return FCurrentLine; }
    const std::string& CurrentVersion() const { return FCurrentVersion; }
    void SetCurrentVersion(const std::string& value) { FCurrentVersion = value; }
    const std::string& FirmwareFilename() const { return FFirmwareFilename; }
    void SetFirmwareFilename(const std::string& value) { FFirmwareFilename = value; }
    // The attempt of the last StartUpload (1 before any).
    std::int32_t Attempt() const { return FAttempt; }
    std::uint8_t ModelIdentifier() const { return FModelIdentifier; }
    void SetModelIdentifier(std::uint8_t value) { FModelIdentifier = value; }
    bool IsFirmwareFileOpened() const { return FIsFirmwareFileOpened; }
    const std::string& NewVersion() const { return FNewVersion; }
    void SetNewVersion(const std::string& value) { FNewVersion = value; }
    std::uint8_t NewFirmwareType() const { return FNewFirmwareType; }
    void SetNewFirmwareType(std::uint8_t value) { FNewFirmwareType = value; }

    // Read-only views for tests and diagnostics.
    std::int32_t TimoutCounter() const { return FTimoutCounter; }
    std::int32_t StatusLCDDisplayUpdateCounter() const { return FStatusLCDDisplayUpdateCounter; }

private:
    // Sends the first 17 + payload length bytes of the send buffer.
    void SendBuffer();
    // The quiet window's count of one more cycle; true once it is over.
    bool QuietWindowOver();
    // The end of the quiet window: the file checked, then opDoneAndUnlock.
    void SendDone();
    // Sends opUnlock; the observer hears Releasing either way (EUdpError
    // propagates).
    void SendUnlock();
    // Builds the progress text for line (of LineCount) in the status buffer.
    void BuildStatus(std::int32_t line);
    // The datagram built in buffer: its first 17 + payload length bytes.
    static TByteSpan Built(const TIdBytes& buffer);
    // The progress counter after one more step (it saturates).
    std::int32_t NextUpdateCounter() const;
    // The line built in the send buffer went out (mark: taken right before
    // its send): state := ldWaitNext, one more line sent, progress counter
    // := updateCounter.
    void LineSent(std::int32_t updateCounter, const TSendMark& mark);
    // The observer's side of an upload: its start, its final datagram, its
    // other ends (each reported once per upload).
    void BeginUpload();
    void FinishUpload();
    void EndUpload(TUploadResult result, TUploadFailure cause = TUploadFailure::Unknown);
    // Sends the one opUnlock that follows a time-out.
    void UnlockAfterTimeout();
    // The evidence of a duplicated datagram that an acknowledgement (or a
    // refusal) with info is, in the current state; Unknown: none.
    TUploadFailure DuplicateEvidence(const TReceiveInfo& info) const;
    // Ends the upload on that evidence (see LineAcknowledged).
    void EndOnDuplicate(TUploadFailure cause);
    // Ends an upload that cannot finish (see SendNextFirmwareData), logging
    // reason; the upload ends as Failed with cause.
    void ReleaseUnfinishedUpload(const std::string& reason, TUploadFailure cause);

    TUdpEndpoint& FudpServer;
    TKorvaneDeviceSM FState = ldInvalid;
    std::int32_t FLineCount = 0;
    std::int32_t FCurrentLine = 0;
    TIdBytes FID;
    std::string FFirmwareFilename;
    std::int32_t FAttempt = 1;
    TPeerAddress FPeer;
    std::string FCurrentVersion;
    std::uint8_t FModelIdentifier = 0;
    TIdBytes FSendBuffer;
    // The progress text, built beside the line it follows.
    TIdBytes FStatusBuffer;
    std::int32_t FTimoutCounter = 0;
    bool FIsFirmwareFileOpened = false;
    TFirmwareFile FFirmwareFile;
    std::int32_t FStatusLCDDisplayUpdateCounter = 0;
    std::string FNewVersion;
    std::uint8_t FNewFirmwareType = 0;
    TUploadObserver* FObserver = nullptr;
    bool FUploadOpen = false;
    bool FLockRequested = false;
    // Path of the file opened last, for the log line of an unfinished upload.
    std::string FOpenedFilename;
    // Lines read from the file opened last (CurrentLine counts those sent).
    std::int32_t FLinesRead = 0;
    // Taken right before the line outstanding was sent.
    TSendMark FLineMark;
    // When the last acknowledgement of the upload was read, and the longest
    // round trip of a line so far (read time - send time).
    TUdpMoment FLastAckAt;
    std::int64_t FLongestRoundTripNs = 0;
    // See SentSha256.
    std::string FSentSha256;
    TUploadFailure FFailureCause = TUploadFailure::Unknown;
    // Why the last OpenFirmwareFile left no file open, and the line refused.
    TUploadFailure FOpenRefusal = TUploadFailure::FileProblem;
    std::int64_t FRefusedLine = 0;
};
