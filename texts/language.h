#pragma once
// The language texts: one set of global texts, filled whole from the English
// or the Portuguese (Brazil) table. Every caption and log line reads them at
// the moment it is built. Standard C++ only; UTF-8 text.

#include <string>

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
