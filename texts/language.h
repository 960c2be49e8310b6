#pragma once
// The language texts: one set of global texts, filled whole from the English
// or the Portuguese (Brazil) table. Every caption and log line reads them at
// the moment it is built. Standard C++ only; UTF-8 text.

#include <string>
#include <vector>

#include "platform/settingsStore.h"

extern std::string lastLanguage; // "en" or "pt-br" once a table is loaded
extern std::string lbtNetworkAdapter;
extern std::string lbtDownloadFirmwares;
extern std::string lbtResetIP;
extern std::string lbtClearLogs;
extern std::string lCurrentFirmware;
extern std::string lErrorAcessingHTTPResponse;
extern std::string lErrorNoFirmwareForThisDevice;
extern std::string lErrorNoFirmwareForThisDeviceLog;
extern std::string lErrorPing;
extern std::string lErrorDisk;
extern std::string lErrorFirmwareFile;
extern std::string lInfoNoFirmwareFiles;
extern std::string lRemovedTimeout;
extern std::string lOk;
extern std::string lCancel;
extern std::string lUploadingDontTurnOff;
extern std::string lNewFirmware;
extern std::string lStartUpload;
extern std::string lFilesFound;
extern std::string lSearchingFilesFor;
extern std::string lWaitingInterface;
extern std::string lDoingDownload;
extern std::string lDownloadEnded;
extern std::string lNetworks;
extern std::string lNetworkAdapterChanged;
extern std::string lNewDeviceFound;
extern std::string lUploading;
extern std::string lUploadingSuccess;
extern std::string lCanceledByUser;
extern std::string lIP30Warining;
extern std::string lIPReset;
extern std::string lNoFirmwareDirectory;
extern std::string lErrorFileInUse;
// Front of the log line that refuses a firmware file holding a line too long
// for one datagram, and of the line about a reply from an interface of a model
// this program does not know.
extern std::string lErrorFirmwareLineTooLong;
extern std::string lUnsupportedModel;
// Front of the log line that says where an installed program keeps its
// firmware folder (in the user's data folder); the folder follows.
extern std::string lFirmwareFolderOfUser;
// The results of an upload and the update journal. Placeholders %1, %2, ...
// are filled with FillText.
extern std::string lUpdateVerified; // %1 model, %2 ID, %3 IP, %4 version
extern std::string lUpdateMismatch; // %1 model, %2 ID, %3 IP, %4 version reported, %5 version sent
extern std::string lUpdateNotSeen;  // %1 model, %2 ID, %3 IP, %4 seconds
extern std::string lUpdateRefused;  // %1 model, %2 ID, %3 IP, %4 line, %5 line count
extern std::string lUpdateFailed;   // %1 model, %2 ID, %3 IP
extern std::string lErrorJournal;   // %1 journal path, %2 reason, %3 model, %4 ID, %5 IP
extern std::string lBatchSummary;   // %1 verified .. %7 failed, in TUploadResult order
// The address diagnosis: its findings, the likely causes of a lock not
// granted, and the IP reset's warning with the number of interfaces.
extern std::string lFindingOutside;       // %1 model, %2 ID, %3 IP, %4 this PC's networks
extern std::string lFindingSharedAddress; // %1 model, %2 ID, %3 other model, %4 other ID, %5 IP
extern std::string lFindingTwoAddresses;  // %1 model, %2 ID, %3 first IP, %4 second IP
extern std::string lFindingNoLock;        // %1 model, %2 ID, %3 IP, %4 likely cause
extern std::string lCauseOutside;
extern std::string lCauseSharedAddress;
extern std::string lCauseTwoAddresses;
extern std::string lCauseUnknown;
extern std::string lNoNetworkUp;
extern std::string lIPResetConfirm; // %1 number of interfaces on the network
extern std::string lGoOn;
extern std::string lStop;
// zornflash-cli's own lines for a person.
extern std::string lCliNothingToDo;
extern std::string lCliNoneFound;
extern std::string lCliNothingUpdated;
extern std::string lCliAnswered;    // %1 number of interfaces
extern std::string lCliDoctorClear; // %1 number of interfaces
extern std::string lCliFindings;    // %1 number of findings
extern std::string lCliWaitingToSee;
// The mark of a device panel after an update (its tooltip).
extern std::string lMarkVerified; // %1 version reported
extern std::string lMarkMismatch; // %1 version reported, %2 version sent
// "Update all outdated": the toolbar button's tooltip, the confirmation and
// the log lines of a batch.
extern std::string lbtUpdateAll;        // %1 the keyboard shortcut
extern std::string lUpdateAllTitle;     // the confirmation's caption
extern std::string lUpdateAllCount;     // %1 interfaces to update
extern std::string lUpdateAllToVersion; // %1 model, %2 interfaces, %3 version
extern std::string lUpdateAllRow;       // %1 model, %2 ID, %3 IP, %4 current version, %5 version sent
extern std::string lUpdateAllSkipped;   // %1 skipped, %2 no firmware file, %3 already current, %4 busy,
                                        // %5 newer
extern std::string lUpdateAllSkipRow;   // %1 model, %2 ID, %3 IP, %4 reason
extern std::string lSkipNoFirmware;     // the reasons of a skip row
extern std::string lSkipAlreadyCurrent; // %1 version
extern std::string lSkipBusy;
extern std::string lUpdateAllNothing;    // %1 already current, %2 no firmware file, %3 busy, %4 newer
extern std::string lUpdateAllStarted;    // %1 interfaces
extern std::string lUpdateAllNotStarted; // %1 model, %2 ID, %3 IP
// How far a batch is: %1 interfaces done, %2 planned, %3 lines sent, %4 all
// lines, %5 lBatchTimeLeft (%1 a duration) or lBatchTimeLeftUnknown.
extern std::string lBatchProgress;
extern std::string lBatchTimeLeft;
extern std::string lBatchTimeLeftUnknown;
extern std::string lBatchTimeLeftWaiting;
// Front of the log line about an upload whose firmware file changed in place
// while it was sent: it ended before the lines counted when it was opened, or
// held more (followed by the file's name and the IP address).
extern std::string lErrorFirmwareFileChanged;
// Front of the log line about an upload that reached the end of its file
// after a line that could not be sent (followed by the file's name and the
// IP address).
extern std::string lErrorFirmwareLineNotSent;
// Front of the log lines about the bounds of the device list: the most
// interfaces registered at once, and the most unsupported-model replies
// remembered (each followed by the bound).
extern std::string lInterfaceLimitReached;
extern std::string lUnsupportedModelLimitReached;
// Reasons of a failed download request, at the end of the line that begins
// with lErrorAcessingHTTPResponse (lHttpTooLarge is followed by the bound).
extern std::string lHttpBadAddress;
extern std::string lHttpNoConnection;
extern std::string lHttpTimeout;
extern std::string lHttpDeadline;
extern std::string lHttpStatus;
extern std::string lHttpRedirect;
extern std::string lHttpCutOff;
extern std::string lHttpTooLarge;
// Fleet safety. The reason a batch leaves out an interface on a version newer
// than the one offered; zornflash-cli's lines and details of such interfaces,
// of a model without the version asked for and of a lock never granted.
extern std::string lSkipNewer;          // %1 version
extern std::string lCliNothingOutdated; // %1 already current, %2 newer
extern std::string lCliNewerThanLocal;  // %1 the newest local version
extern std::string lCliNewerThanAsked;  // %1 the version asked for
extern std::string lCliLocalVersions;   // %1 the local versions of the model, joined by ", "
extern std::string lCliNoLocalVersion;
extern std::string lCliLockNotGranted; // %1 seconds waited
// Front of the log line that refuses an empty firmware file before anything
// is sent (followed by the file's name and the IP address).
extern std::string lErrorFirmwareFileEmpty;
// The doctor's finding when no interface answered: %1 seconds, %2 the
// adapters listened on.
extern std::string lFindingNoAnswer;
// The UDP port held by another program: %1 the port.
extern std::string lPortHeld;
// The end of the window program, the mark of a refused line, and the
// reasons after a failed download request or a firmware file that could not
// be written.
extern std::string lCloseUploadsRunning; // %1 uploads under way
extern std::string lKeepRunning;
extern std::string lMarkRefused; // %1 line refused, %2 line count
// Why no connection could be made or it broke (after lHttpNoConnection or
// lHttpCutOff), and a body the program did not take.
extern std::string lHttpHostNotFound;
extern std::string lHttpConnectionRefused;
extern std::string lHttpConnectionClosed;
extern std::string lHttpNetworkUnreachable;
extern std::string lHttpBadReply;
extern std::string lHttpBodyRefused;
// Why a firmware file could not be written (after lErrorFileInUse and its name).
extern std::string lFileDiskFull;
extern std::string lFileReadOnly;
extern std::string lFileNoPermission;
extern std::string lFileQuota;
extern std::string lFileNotFound;
// The fleet: the reason of an interface's last result, as a view shows it.
extern std::string lFleetReasonReported;    // %1 version reported
extern std::string lFleetReasonMismatch;    // %1 version reported, %2 version sent
extern std::string lFleetReasonNotSeen;     // %1 seconds
extern std::string lFleetReasonLineTimeout; // %1 line, %2 line count
extern std::string lFleetReasonLockNotGranted;
extern std::string lFleetReasonRefused;   // %1 line, %2 line count
extern std::string lFleetReasonCancelled; // %1 line, %2 line count
extern std::string lFleetReasonStopped;   // %1 line, %2 line count
extern std::string lFleetReasonNotStarted;
// The Fleet window: its caption, columns, the words of each state, the
// texts of its rows, controls and messages, and the box at the end of a
// batch.
extern std::string lFleetTitle; // the window's caption
extern std::string lFleetColIP;
extern std::string lFleetColID;
extern std::string lFleetColModel;
extern std::string lFleetColVersion;
extern std::string lFleetColNewest;
extern std::string lFleetColState;
extern std::string lFleetColResult;
extern std::string lFleetColFindings;
extern std::string lFleetOutdated; // the words of the states, as the window shows them
extern std::string lFleetCurrent;
extern std::string lFleetNewer;
extern std::string lFleetNoFirmware;
extern std::string lFleetUploading;
extern std::string lFleetVerified;
extern std::string lFleetMismatch;
extern std::string lFleetNotSeen;
extern std::string lFleetTimedOut;
extern std::string lFleetRefused;
extern std::string lFleetCancelled;
extern std::string lFleetFailed;
extern std::string lFleetUploadingLine;  // %1 lines sent, %2 line count, %3 percent
extern std::string lFleetVerifying;      // %1 line count
extern std::string lFleetWaitingLock;    // after the state's word
extern std::string lFleetNotInList;      // after the state's word
extern std::string lFleetResultText;     // %1 result's word, %2 reason, %3 time
extern std::string lFleetJournalResult;  // %1 result's word, %2 time of the journal's row
extern std::string lFleetJournalToolTip; // %1 version before, %2 version sent, %3 file
extern std::string lFleetFindingOutside;
extern std::string lFleetFindingShared; // %1 the other ID
extern std::string lFleetFindingTwo;    // %1 the other IP
extern std::string lFleetFindingNoLock;
extern std::string lFleetFilter; // the filter box's name and its text while empty
extern std::string lFleetFilterHint;
extern std::string lFleetTable;   // the table's name
extern std::string lFleetCounts;  // the status line's name
extern std::string lFleetTotal;   // %1 interfaces
extern std::string lFleetShown;   // %1 rows shown, %2 interfaces
extern std::string lFleetMessage; // the message line's name
extern std::string lFleetUpdateSelected;
extern std::string lFleetCancelSelected;
extern std::string lFleetExport;
extern std::string lFleetSelectFirst;
extern std::string lFleetUpdateSelectedNothing; // %1 already current, %2 no firmware file, %3 busy, %4 not in the list
extern std::string lFleetCancelNone;
extern std::string lFleetCancelDone;     // %1 interfaces
extern std::string lFleetCancelQuestion; // %1 uploads
extern std::string lFleetStopUploads;
extern std::string lFleetKeepUploading;
extern std::string lFleetExported;       // %1 rows, %2 file
extern std::string lFleetExportFailed;   // %1 file, %2 reason
extern std::string lFleetNoPanel;        // %1 model, %2 ID, %3 IP
extern std::string lFleetSummary;        // the summary's name
extern std::string lFleetSummaryAt;      // %1 the summary, %2 time
extern std::string lFleetBatchDoneTitle; // the box at the end of a batch
extern std::string lFleetOpen;           // its button that opens the window
extern std::string lFleetClose;
extern std::string lSkipGone;      // the reason of a confirmation's row
extern std::string lSkipGoneCount; // %1 interfaces chosen that are not in the list
// A fleet update that finishes: the confirmation's rows of an interface
// that waits for its lock and of a local file that carries no version,
// "Retry failed", the station mode's and the batches' check boxes, and how
// many interfaces of a batch needed a retry.
extern std::string lUpdateAllWaitingRow;    // %1 model, %2 ID, %3 IP, %4 current version, %5 version sent
extern std::string lUpdateAllNotVersionRow; // %1 model, %2 the file's version characters
extern std::string lFleetRetryFailed;
extern std::string lFleetRetryStarted; // %1 interfaces
extern std::string lFleetRetried;      // %1 interfaces that needed more than one attempt
extern std::string lFleetWatch;
extern std::string lFleetProgress; // the status line's progress, its name
// A faulty network: an upload ended on evidence of a duplicated datagram,
// the system's receive buffer too small for the fleet, and the journal's
// detail column of each result.
extern std::string lUpdateDuplicated; // %1 model, %2 ID, %3 IP
// %1 KiB granted, %2 interfaces, %3 KiB needed, %4 the setting's value,
// %5 the most interfaces registered at once
extern std::string lReceiveBufferSmall;
extern std::string lDetailMismatch;         // %1 version reported, %2 version sent
extern std::string lDetailNotSeen;          // %1 seconds
extern std::string lDetailTimeout;          // %1 line, %2 lines
extern std::string lDetailCancelled;        // %1 lines sent, %2 lines
extern std::string lDetailRefused;          // %1 line, %2 lines
extern std::string lDetailFailed;           // %1 lines sent, %2 lines
extern std::string lDetailFileProblem;      // %1 lines sent, %2 lines
extern std::string lDetailFileChanged;      // %1 lines sent, %2 lines
extern std::string lDetailLineNotSent;      // %1 lines sent, %2 lines
extern std::string lDetailAnsweredPing;     // %1 lines sent, %2 lines
extern std::string lDetailAckReceivedEarly; // %1 line, %2 lines
extern std::string lDetailAckReadEarly;     // %1 line, %2 lines
extern std::string lDetailAckAfterLastLine; // %1 lines
// A release not confirmed: the interface was not seen again after every
// opUnlock; the journal's detail then says so too.
extern std::string lReleaseUnconfirmed;       // %1 model, %2 ID, %3 IP
extern std::string lDetailReleaseUnconfirmed; // added to the result's detail
// A firmware file refused at the start for a line too long for a datagram.
extern std::string lDetailLineTooLong; // %1 line number
// The file of held locks: a run ended by a crash, kill -9 or a power loss
// strands no interface; the next start journals and releases what it left.
extern std::string lDetailInterrupted; // %1 lines sent, %2 lines, %3 the time the previous run ended
extern std::string lHeldLocksTitle;    // the caption of the start-up question
// %1 the time the previous run ended, %2 interfaces, %3 their rows
// (lHeldLocksRow), one a line
extern std::string lHeldLocksQuestion;
extern std::string lHeldLocksRow;        // %1 IP, %2 ID
extern std::string lHeldLocksRelease;    // the question's button that releases them
extern std::string lHeldLocksKeep;       // the question's button that keeps them
extern std::string lHeldLocksKept;       // %1 interfaces
extern std::string lHeldLockReleased;    // %1 IP, %2 ID
extern std::string lHeldLockNotReleased; // %1 IP, %2 ID, %3 the system's reason
extern std::string lHeldLocksDamaged;    // %1 file, %2 what could not be read
extern std::string lErrorHeldLocks;      // %1 file, %2 reason
extern std::string lCliHeldLocksNote;    // %1 interfaces, %2 the time the run that left them ended
extern std::string lCliReleaseNone;
extern std::string lCliReleased; // %1 interfaces released, %2 not
// zornflash-cli over a fleet: an attempt tried again, a local file whose
// version is no version, a model without firmware in the folder, and the
// lines of watch (station mode).
extern std::string lCliRetrying;         // %1 IP, %2 ID, %3 result, %4 seconds, %5 next attempt, %6 attempts
extern std::string lCliNotAVersion;      // %1 model, %2 the file's version characters
extern std::string lCliNoFirmwareFolder; // %1 firmware folder, %2 models, joined by ", "
extern std::string lCliWatchStarted;     // %1 models, joined by ", "; %2 retries
extern std::string lCliWatchCount;       // %1 verified, %2 failed, %3 retried, %4 under way
extern std::string lCliWatchStopped;     // %1 verified, %2 failed, %3 retried
// The device panel's mark of an interface that runs a version newer than the
// one chosen in its list.
extern std::string lMarkNewerRunning; // %1 version reported, %2 version chosen

// text with every %1 .. %9 replaced by values[0] .. values[8], in one pass
// (a value holding "%2" stays as it is); a placeholder without a value, and
// any other "%", stays as written.
std::string FillText(const std::string& text, const std::vector<std::string>& values);

// Loads the English table ("en").
void SetEnglish();
// Loads the Portuguese (Brazil) table ("pt-br").
void SetPortugues();
// Loads the table named by the stored "lang" value: exactly "en" gives
// English, anything else (absent, not a text value, "EN", "en-US", ...)
// Portuguese (Brazil). Never writes.
void LoadLanguage(TSettingsStore& store);
// Switches to the other table and stores its code as "lang". The switch in
// memory stands whether or not the store could be written.
void ChangeLanguage(TSettingsStore& store);
