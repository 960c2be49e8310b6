/*
 * Keeps the program's user-visible texts in global strings and fills them from a two-column table,
 * English and Portuguese, so a switch of language replaces their contents in place. LoadLanguage
 * picks the column from the stored setting, and ChangeLanguage flips it and stores the new choice;
 * both go through SetEnglish or SetPortugues to LoadTable, which copies plain texts first and then
 * builds those that quote a caption. The strings are empty until one of these has run, so a load
 * has to come before the first text is shown. Texts with %1 to %9 are templates that FillText
 * completes with values. The strings are shared state written without a lock, so a switch must not
 * overlap with a read on another thread.
 */
#include "texts/language.h"

#include <cstddef>
#include <optional>

// Code of the active language, not a text to show. It is the first row of kTexts, so LoadTable
// sets it to "en" or "pt-br" together with the texts, and the code and the visible language change
// in one pass. ChangeLanguage depends on that, both to pick the other language and to store the
// new code.
std::string lastLanguage;
std::string lbtNetworkAdapter;
std::string lbtDownloadFirmwares;
std::string lbtResetIP;
std::string lbtClearLogs;
// Ends in a space in both languages, as lSearchingFilesFor does, so a value can be appended
// directly. lNewFirmware and lNewDeviceFound stop at the colon, and a value appended to them needs
// its own space.
std::string lCurrentFirmware;
std::string lErrorAcessingHTTPResponse;
std::string lErrorNoFirmwareForThisDevice;
// Filled from kQuotingTexts, not from kTexts, because it names the caption of
// lbtDownloadFirmwares. A new caption there shows up here at the next load without an edit to this
// message.
std::string lErrorNoFirmwareForThisDeviceLog;
std::string lErrorPing;
std::string lErrorDisk;
std::string lErrorFirmwareFile;
std::string lInfoNoFirmwareFiles;
std::string lRemovedTimeout;
std::string lOk;
std::string lCancel;
std::string lUploadingDontTurnOff;
std::string lNewFirmware;
std::string lStartUpload;
std::string lFilesFound;
std::string lSearchingFilesFor;
std::string lWaitingInterface;
std::string lDoingDownload;
std::string lDownloadEnded;
std::string lNetworks;
std::string lNetworkAdapterChanged;
std::string lNewDeviceFound;
std::string lUploading;
std::string lUploadingSuccess;
std::string lCanceledByUser;
std::string lIP30Warining;
std::string lIPReset;
std::string lNoFirmwareDirectory;
std::string lErrorFileInUse;
// The limit of 483 characters is written into the text and is not a placeholder.
// lDetailLineTooLong carries it too, so a new limit means editing both rows in both languages.
std::string lErrorFirmwareLineTooLong;
std::string lUnsupportedModel;
std::string lFirmwareFolderOfUser;
// From here to lUpdateFailed, %1 (%2) IP:%3 identifies the interface and later numbers carry the
// outcome. This one needs four values, with the reported version in %4.
std::string lUpdateVerified;
// %4 is the version the interface still reports and %5 the version sent. Swapping them gives a
// sentence that reads well and says the opposite, so the order of the values matters here more
// than elsewhere.
std::string lUpdateMismatch;
// %4 is a number of seconds, not a version as in lUpdateVerified; the unit "s" is already in the
// text.
std::string lUpdateNotSeen;
std::string lUpdateRefused;
std::string lUpdateFailed;
// The interface moves to %3 (%4) IP:%5 here, because %1 is the journal and %2 the reason it could
// not be written. A value list built for lUpdateFailed does not fit.
std::string lErrorJournal;
// Takes seven counts in a fixed order: verified, mismatched, not seen, timed out, cancelled,
// refused, failed. For example, the values 8, 1, 0, 0, 1, 0, 0 read as 8 verified, 1 mismatched
// and 1 cancelled. A new outcome needs a new number in both columns and a new value at the end of
// the list.
std::string lBatchSummary;
std::string lFindingOutside;
// Two interfaces appear here, %1 (%2) and %3 (%4), and the address they share is %5. In the
// neighbouring lFindingOutside and lFindingNoLock, %3 is the address instead.
std::string lFindingSharedAddress;
std::string lFindingTwoAddresses;
// %4 is the cause, placed just before the full stop. The lCause texts are lower-case clauses
// without a full stop, so one of them reads on from "Likely cause:". The 10 s is literal text,
// here and in lFleetFindingNoLock, and has to follow the real waiting time by hand.
std::string lFindingNoLock;
std::string lCauseOutside;
std::string lCauseSharedAddress;
std::string lCauseTwoAddresses;
std::string lCauseUnknown;
std::string lNoNetworkUp;
// %1 is the number of interfaces. The address they will all take is part of the text, as it is in
// lIP30Warining and lIPReset, so a different address means editing these three rows in both
// languages.
std::string lIPResetConfirm;
std::string lGoOn;
std::string lStop;
std::string lCliNothingToDo;
std::string lCliNoneFound;
std::string lCliNothingUpdated;
std::string lCliAnswered;
std::string lCliDoctorClear;
std::string lCliFindings;
std::string lCliWaitingToSee;
// The lMark texts do not name the interface, so their numbering starts at the version. The version
// reported is %1 here and in lMarkMismatch, where lUpdateVerified and lUpdateMismatch have it in
// %4.
std::string lMarkVerified;
std::string lMarkMismatch;
// A caption with a placeholder: it has to go through FillText with the count before it is shown,
// and again whenever the count or the language changes. Shown raw, it would display "%1".
std::string lbtUpdateAll;
std::string lUpdateAllTitle;
std::string lUpdateAllCount;
std::string lUpdateAllToVersion;
// Both columns are the same, since the row holds only values and signs. It stays in the table so
// that it is loaded like the other texts. %4 is the version before the arrow and %5 the one after
// it.
std::string lUpdateAllRow;
// The numbers give the position in the value list, not the reading order: total, no firmware file,
// already current, busy, newer. The values 6, 1, 2, 1, 2 therefore print "Skipped: 6 (no firmware
// file: 1, already current: 2, newer than the local files: 2, busy: 1)". Renumbering the text from
// left to right would swap the busy and newer counts.
std::string lUpdateAllSkipped;
// %4 is the reason for skipping, and the lSkip texts are lower-case fragments that fit there.
// lSkipAlreadyCurrent and lSkipNewer hold a %1 of their own, which must be filled before they are
// inserted, because FillText does not look for placeholders inside a value.
std::string lUpdateAllSkipRow;
std::string lSkipNoFirmware;
std::string lSkipAlreadyCurrent;
std::string lSkipBusy;
// Takes its counts in the order already current, no firmware file, busy, newer. That is neither
// the order of lUpdateAllSkipped, which begins with a total, nor that of
// lFleetUpdateSelectedNothing, whose %4 counts interfaces not in the list. The three value lists
// cannot be exchanged.
std::string lUpdateAllNothing;
// %5 takes a whole phrase about the time left, which the lBatchTimeLeft texts are worded for. Fill
// lBatchTimeLeft first: "5 min" gives "about 5 min left", and the values 3, 10, 1200, 4000 and
// that phrase then give "3 of 10 interfaces done, 1200 of 4000 lines sent, about 5 min left".
std::string lBatchProgress;
std::string lBatchTimeLeft;
std::string lBatchTimeLeftUnknown;
std::string lBatchTimeLeftWaiting;
std::string lUpdateAllStarted;
std::string lUpdateAllNotStarted;
std::string lErrorFirmwareFileChanged;
std::string lErrorFirmwareLineNotSent;
// Has no placeholder: the limit goes after the final colon with a space added by the code that
// appends it. The same holds for lUnsupportedModelLimitReached and lHttpTooLarge. Passing the
// number to FillText would leave it out without any error.
std::string lInterfaceLimitReached;
std::string lUnsupportedModelLimitReached;
// The lHttp texts are lower-case fragments without a full stop, meant to stand inside or after a
// longer message. Capitals or a closing stop in one of them would show up in the middle of a line.
std::string lHttpBadAddress;
std::string lHttpNoConnection;
std::string lHttpTimeout;
std::string lHttpDeadline;
std::string lHttpStatus;
std::string lHttpRedirect;
std::string lHttpCutOff;
std::string lHttpTooLarge;
std::string lSkipNewer;
// %1 counts interfaces already current and %2 those newer than the local files. In
// lUpdateAllNothing the newer count is %4, so the value lists differ although the sentences look
// alike.
std::string lCliNothingOutdated;
std::string lCliNewerThanLocal;
// Names the command-line option that allows an older version. The option is literal in both
// columns, so renaming it in the argument parser means editing both.
std::string lCliNewerThanAsked;
std::string lCliLocalVersions;
std::string lCliNoLocalVersion;
std::string lCliLockNotGranted;
std::string lErrorFirmwareFileEmpty;
// %1 is the waiting time in seconds and %2 the adapters listened on. The UDP port is written into
// this text, while lPortHeld receives its port as %1; if the port changes, this row has to be
// edited by hand in both languages.
std::string lFindingNoAnswer;
std::string lPortHeld;
std::string lCloseUploadsRunning;
std::string lKeepRunning;
std::string lMarkRefused;
std::string lHttpHostNotFound;
std::string lHttpConnectionRefused;
std::string lHttpConnectionClosed;
std::string lHttpNetworkUnreachable;
std::string lHttpBadReply;
std::string lHttpBodyRefused;
// The lFile texts are short reasons in lower case. They fit the brackets that other messages keep
// for a reason, such as %2 in lErrorJournal and in lFleetExportFailed.
std::string lFileDiskFull;
std::string lFileReadOnly;
std::string lFileNoPermission;
std::string lFileQuota;
std::string lFileNotFound;
// The lFleetReason texts are fragments for the end of a result, worded to fit a slot such as %3 of
// lFleetResultText. A reason with placeholders has to be filled before it is inserted, or its "%1"
// stays visible in the result.
std::string lFleetReasonReported;
std::string lFleetReasonMismatch;
std::string lFleetReasonNotSeen;
std::string lFleetReasonLineTimeout;
std::string lFleetReasonLockNotGranted;
std::string lFleetReasonRefused;
std::string lFleetReasonCancelled;
std::string lFleetReasonStopped;
std::string lFleetReasonNotStarted;
std::string lFleetTitle;
std::string lFleetColIP;
std::string lFleetColID;
std::string lFleetColModel;
std::string lFleetColVersion;
std::string lFleetColNewest;
std::string lFleetColState;
std::string lFleetColResult;
std::string lFleetColFindings;
// Names of states, from here to lFleetFailed. Where a Portuguese word inflects, it is feminine
// singular to agree with "interface", and a new state should follow that.
std::string lFleetOutdated;
std::string lFleetCurrent;
std::string lFleetNewer;
std::string lFleetNoFirmware;
std::string lFleetUploading;
std::string lFleetVerified;
std::string lFleetMismatch;
std::string lFleetNotSeen;
std::string lFleetTimedOut;
std::string lFleetRefused;
std::string lFleetCancelled;
std::string lFleetFailed;
// The lone % before the closing bracket is a percent sign, not a placeholder: no digit from 1 to 9
// follows it, so FillText copies it. The values 120, 400 and 30 give "uploading 120/400 (30 %)".
std::string lFleetUploadingLine;
std::string lFleetVerifying;
std::string lFleetWaitingLock;
std::string lFleetNotInList;
std::string lFleetResultText;
std::string lFleetJournalResult;
std::string lFleetJournalToolTip;
std::string lFleetFindingOutside;
std::string lFleetFindingShared;
std::string lFleetFindingTwo;
std::string lFleetFindingNoLock;
std::string lFleetFilter;
// The shortcut Ctrl+F and the list of searchable columns are plain text in both languages. A
// change to the key or to what the filter matches has to be repeated here.
std::string lFleetFilterHint;
std::string lFleetTable;
std::string lFleetCounts;
std::string lFleetTotal;
std::string lFleetShown;
std::string lFleetMessage;
std::string lFleetUpdateSelected;
std::string lFleetCancelSelected;
std::string lFleetExport;
std::string lFleetSelectFirst;
std::string lFleetUpdateSelectedNothing;
std::string lFleetCancelNone;
std::string lFleetCancelDone;
std::string lFleetCancelQuestion;
std::string lFleetStopUploads;
std::string lFleetKeepUploading;
// %1 is the number of rows and %2 the destination. In lFleetExportFailed the destination is %1 and
// the reason %2, so the two outcomes need separate value lists.
std::string lFleetExported;
std::string lFleetExportFailed;
std::string lFleetNoPanel;
std::string lFleetSummary;
std::string lFleetSummaryAt;
std::string lFleetBatchDoneTitle;
std::string lFleetOpen;
std::string lFleetClose;
std::string lSkipGone;
std::string lSkipGoneCount;
// Same five values in the same order as lUpdateAllRow, with a remark added, so one value list
// serves both rows.
std::string lUpdateAllWaitingRow;
std::string lUpdateAllNotVersionRow;
std::string lFleetRetryFailed;
std::string lFleetRetryStarted;
std::string lFleetRetried;
std::string lFleetWatch;
std::string lFleetProgress;
// A faulty network.
std::string lUpdateDuplicated;
// %4 occurs twice, once in the advice and once in the command, and FillText fills both from one
// value. %1 and %3 are in KiB, but %4 goes into a sysctl setting that counts bytes, so it must be
// a plain number of bytes without unit or digit grouping, or the command cannot be copied as it
// stands.
std::string lReceiveBufferSmall;
// The lDetail texts are fragments without the interface's name, for use where a row or prefix
// already identifies it. %1 is the version reported and %2 the version sent, the same order as in
// lMarkMismatch.
std::string lDetailMismatch;
std::string lDetailNotSeen;
std::string lDetailTimeout;
// %1 is a count of lines here ("after %1 of %2 lines"), while lDetailTimeout and lDetailRefused
// use %1 for the number of one line. After 120 lines, with the 121st unanswered, this kind of text
// takes 120 and the other 121.
std::string lDetailCancelled;
std::string lDetailRefused;
std::string lDetailFailed;
std::string lDetailFileProblem;
std::string lDetailFileChanged;
std::string lDetailLineNotSent;
std::string lDetailAnsweredPing;
// %1 is the line that had not yet been sent when the acknowledgement came in, and the same applies
// to lDetailAckReadEarly. lDetailAckAfterLastLine has no such line left, so its single value is
// the total.
std::string lDetailAckReceivedEarly;
std::string lDetailAckReadEarly;
std::string lDetailAckAfterLastLine;
std::string lReleaseUnconfirmed;
std::string lDetailReleaseUnconfirmed;
std::string lDetailLineTooLong;
// %3 comes first in the sentence so that %1 and %2 keep the meaning they have in lDetailCancelled,
// lines done and lines in total. The values 120, 400 and "14:05" give "interrupted by the end of
// the previous run at 14:05, after 120 of 400 lines".
std::string lDetailInterrupted;
std::string lHeldLocksTitle;
// %3 stands between blank lines and has room for a list with one lHeldLocksRow per interface. Fill
// those rows and join them with line breaks first, since this text adds no breaks between them. %1
// is the time the run ended and %2 the number of interfaces.
std::string lHeldLocksQuestion;
std::string lHeldLocksRow;
std::string lHeldLocksRelease;
std::string lHeldLocksKeep;
std::string lHeldLocksKept;
std::string lHeldLockReleased;
std::string lHeldLockNotReleased;
std::string lHeldLocksDamaged;
std::string lErrorHeldLocks;
// The count is %1 and the end time %2, the reverse of lHeldLocksQuestion. The command at the end
// is literal in both languages and has to match the name the command-line program accepts.
std::string lCliHeldLocksNote;
std::string lCliReleaseNone;
std::string lCliReleased;
// Needs six values: two that identify the interface, the reason, the wait in seconds, the attempt
// and the highest attempt. With fewer, the missing numbers stay visible as "%5" or "%6".
std::string lCliRetrying;
std::string lCliNotAVersion;
std::string lCliNoFirmwareFolder;
std::string lCliWatchStarted;
// The first three counts are verified, failed and retried, the same as in lCliWatchStopped. The
// four values for this text can therefore be passed there too, because FillText ignores values
// that no placeholder asks for.
std::string lCliWatchCount;
std::string lCliWatchStopped;
std::string lMarkNewerRunning;

namespace {

// Key under which LoadLanguage reads and ChangeLanguage writes the language code. Both must use
// the same key, and renaming it makes existing settings read as absent, which selects Portuguese.
const char* const kLanguageValueName = "lang";

// One text in both languages. Both columns must be given: a text cannot be
// added to one table and forgotten in the other.
struct TTextRow {
    // Having a constructor stops the struct from being an aggregate, so a row with one column
    // missing does not compile. As an aggregate it would compile with a null pointer in
    // Portuguese, and assigning that to a std::string is undefined behaviour.
    constexpr TTextRow(std::string* variable, const char* english, const char* portuguese)
        : Variable(variable)
        , English(english)
        , Portuguese(portuguese)
    {
    }
    // Points at one of the global strings above; the row does not own it. Two rows with the same
    // target would compile, and the later one in the table would win.
    std::string* Variable;
    // UTF-8 or not, the bytes are copied as they are. A placeholder used here should have its
    // counterpart in Portuguese with the same number, though it may stand elsewhere in the
    // sentence, since callers pass one value list for both languages.
    const char* English;
    const char* Portuguese;
};

// A text that quotes a caption of the same table: front, a double quote, the
// caption, a double quote, back.
struct TQuotingRow {
    // This struct has no constructor, so a forgotten trailing value compiles and becomes a null
    // pointer, which LoadTable would then use. All six values have to be given and checked by eye.
    std::string* Variable;
    // A pointer to the caption's variable, not a copy of its text, so each load reads the caption
    // in the language just set. It must point to a string that kTexts fills; quoting a string
    // built by another row of this table would depend on the order of the rows.
    const std::string* Quoted;
    // Front pieces end in a space and back pieces begin with one, because LoadTable puts only the
    // two double quotes around the caption.
    const char* EnglishFront;
    const char* EnglishBack;
    const char* PortugueseFront;
    const char* PortugueseBack;
};

// Every text of the program, in the order of the declarations.
const TTextRow kTexts[] = {
    {&lastLanguage, "en", "pt-br"},
    {&lbtNetworkAdapter, "Network adapters", "Adaptadores de rede"},
    {&lbtDownloadFirmwares, "Search firmwares from Korvane's website", "Buscar firmwares do site da Korvane"},
    {&lbtResetIP, "IP Reset", "Reset de IP"},
    {&lbtClearLogs, "Clear LOGs", "Limpar LOGs"},
    {&lCurrentFirmware, "Current firmware: ", "Firmware atual: "},
    {&lErrorAcessingHTTPResponse, "ERROR: when acessing URL", "ERRO: ao acessar a URL"},
    {&lErrorNoFirmwareForThisDevice, "ERROR: No Firmware was found locally for this interface model.",
     "ERRO: não foi encontrado nenhum Firmware localmente para este modelo de interface."},
    {&lErrorPing, "ERROR: network problem prevented PING/ZRN, check your network or choose another network adapter.",
     "ERRO: problema na rede impediu comando PING/ZRN, verifique a sua rede ou escolha outro adaptador de rede."},
    {&lErrorDisk,
     "Unable to access disk to write files, copy and run the program in another folder that has write permition.",
     "Não foi possivel acessar o disco para gravar arquivos, copie e execute o programa em outra pasta que tenha "
     "permissão de escrita."},
    {&lErrorFirmwareFile, "Firmware file with problems, restart.", "Arquivo de firmware com problemas, reinicie."},
    {&lInfoNoFirmwareFiles, "INFO: No local firmware file, start search on Korvane's webiste.",
     "INFO: Nenhum arquivo de firmware local, iniciar busca no site da Korvane."},
    {&lRemovedTimeout, "Interface removed from list by TIMEOUT, restart and try again.",
     "Interface removida da lista por TIMEOUT, reinicie e tente novamente."},
    {&lOk, "OK", "OK"},
    {&lCancel, "Cancel", "Cancelar"},
    {&lUploadingDontTurnOff, "Updating firmware. Do not turn off the interface.",
     "Atualizando firmware. Não desligue a interface."},
    {&lNewFirmware, "New firmware:", "Novo firmware:"},
    {&lStartUpload, "Start update", "Iniciar atualização"},
    {&lFilesFound, "firmware file(s) found", "arquivo(s) de firmware encontrados"},
    {&lSearchingFilesFor, "Searching file list for ", "Buscando lista de arquivos para "},
    {&lWaitingInterface, "Waiting interface response...", "Aguardando resposta da interface..."},
    {&lDoingDownload, "Downloading from", "Fazendo download de"},
    {&lDownloadEnded,
     "Downloads completed, total downloaded firmwares:", "Downloads finalizados, total de fimwares baixados:"},
    {&lNetworks, "Select the network adapter that will be used to update the firmware:",
     "Selecione o adaptador de rede que será usado para atualizar o firmware:"},
    {&lNetworkAdapterChanged, "Selected network adapter:", "Adaptador de rede selecionado:"},
    {&lNewDeviceFound, "New interface found:", "Nova interface encontrada:"},
    {&lUploading, "Uploading new firmware...", "Enviando novo firmware..."},
    {&lUploadingSuccess, "Firmware uploaded successfully.", "Firmware enviado com sucesso."},
    {&lCanceledByUser, "Operation canceled..", "Operação cancelada."},
    // Three pieces joined with nothing between them: the address follows the last word.
    {&lIP30Warining,
     "WARNING! Use this option carefully! Upon selection the option below, ALL KORVANE'S INTERFACES COMPATIBLE WITH "
     "the ZRN, that are in the same network and are connected in this moment, will have their IP changed to"
     "192.168.0.30 / 255.255.255.0. USE CAREFULLY!",
     "ATENÇÃO! Use essa opção com cuidado! Ao marcar a opção abaixo, TODAS AS INTERFACES KORVANE COMPATIVEIS COM "
     "o ZRN, que estiverem na mesma rede e que forem ligadas nesse momento, terão seu IP alterado para"
     "192.168.0.30 / 255.255.255.0. USE COM CUIDADO!"},
    {&lIPReset, "CHANGE THE IP OF ALL INTERFACES IN THE NETWORK TO 192.168.0.30 / 255.255.255.0",
     "ALTERAR O IP DE TODAS AS INTERFACES NA REDE PARA 192.168.0.30 / 255.255.255.0"},
    {&lNoFirmwareDirectory, "Firmware folder not found. Restart the program.",
     "Pasta firmware não foi encontrada. Reinicie o programa."},
    {&lErrorFileInUse, "ERROR: File in use.", "ERRO: Arquivo em uso. Não foi possivel atualizar."},
    {&lErrorFirmwareLineTooLong, "ERROR: firmware file refused, a line is longer than 483 characters:",
     "ERRO: arquivo de firmware recusado, uma linha tem mais de 483 caracteres:"},
    {&lUnsupportedModel, "Interface of an unsupported model ignored:", "Interface de modelo não suportado ignorada:"},
    {&lFirmwareFolderOfUser,
     "Firmware folder (in your user data folder):", "Pasta de firmware (na sua pasta de dados de usuário):"},
    {&lUpdateVerified, "Update verified: %1 (%2) IP:%3 reports version %4.",
     "Atualização verificada: %1 (%2) IP:%3 informa a versão %4."},
    {&lUpdateMismatch,
     "WARNING! UPDATE NOT CONFIRMED: %1 (%2) IP:%3 still reports version %4 after the update; version %5 was sent.",
     "ATENÇÃO! ATUALIZAÇÃO NÃO CONFIRMADA: %1 (%2) IP:%3 ainda informa a versão %4 após a atualização; foi enviada "
     "a versão %5."},
    {&lUpdateNotSeen, "Update not verified: %1 (%2) IP:%3 was not seen again within %4 s after the update.",
     "Atualização não verificada: %1 (%2) IP:%3 não foi vista novamente em %4 s após a atualização."},
    {&lUpdateRefused, "Update stopped: %1 (%2) IP:%3 refused line %4 of %5.",
     "Atualização interrompida: %1 (%2) IP:%3 recusou a linha %4 de %5."},
    {&lUpdateFailed, "ERROR: the update of %1 (%2) IP:%3 could not go on.",
     "ERRO: a atualização de %1 (%2) IP:%3 não pôde continuar."},
    {&lErrorJournal, "ERROR: the update journal %1 could not be written (%2); the row of %3 (%4) IP:%5 is not in it.",
     "ERRO: não foi possível gravar o diário de atualizações %1 (%2); o registro de %3 (%4) IP:%5 não está nele."},
    {&lBatchSummary,
     "Batch finished: %1 verified, %2 mismatched, %3 not seen, %4 timed out, %5 cancelled, %6 refused, %7 failed",
     "Lote concluído: %1 verificada(s), %2 com outra versão, %3 não vista(s), %4 por tempo esgotado, %5 "
     "cancelada(s), %6 recusada(s), %7 com falha"},
    {&lFindingOutside,
     "WARNING! %1 (%2) IP:%3 is outside every network of this PC (%4): lock requests cannot reach it. Give the "
     "network adapter an extra address in the interface's subnet, or use IP Reset.",
     "ATENÇÃO! %1 (%2) IP:%3 está fora de todas as redes deste PC (%4): os pedidos de bloqueio não chegam até ela. "
     "Dê ao adaptador de rede um endereço extra na sub-rede da interface, ou use o Reset de IP."},
    {&lFindingSharedAddress, "WARNING! Possible address conflict: %1 (%2) and %3 (%4) answer from the same address %5.",
     "ATENÇÃO! Possível conflito de endereço: %1 (%2) e %3 (%4) respondem do mesmo endereço %5."},
    {&lFindingTwoAddresses,
     "WARNING! %1 (%2) answers from two addresses, %3 and %4 (a second network adapter, a network loop or a forged "
     "reply).",
     "ATENÇÃO! %1 (%2) responde de dois endereços, %3 e %4 (um segundo adaptador de rede, um laço na rede ou uma "
     "resposta forjada)."},
    {&lFindingNoLock, "WARNING! %1 (%2) IP:%3 has not granted its lock after 10 s. Likely cause: %4.",
     "ATENÇÃO! %1 (%2) IP:%3 não concedeu o bloqueio após 10 s. Causa provável: %4."},
    {&lCauseOutside, "it is outside every network of this PC", "ela está fora de todas as redes deste PC"},
    {&lCauseSharedAddress, "another interface answers from the same address",
     "outra interface responde do mesmo endereço"},
    {&lCauseTwoAddresses, "it answers from two addresses", "ela responde de dois endereços"},
    {&lCauseUnknown, "none in the addresses; check the cable, and whether another PC is updating it",
     "nenhuma nos endereços; verifique o cabo, e se outro PC a está atualizando"},
    {&lNoNetworkUp, "no network adapter is up", "nenhum adaptador de rede está ativo"},
    {&lIPResetConfirm,
     "%1 interfaces are on the network now. All of them will take the same address 192.168.0.30 and conflict with "
     "each other. Go on?",
     "%1 interfaces estão na rede agora. Todas elas vão receber o mesmo endereço 192.168.0.30 e entrar em conflito "
     "entre si. Continuar?"},
    {&lGoOn, "Go on", "Continuar"},
    {&lStop, "Stop", "Parar"},
    {&lCliNothingToDo, "Nothing to do: every chosen interface already runs the version offered.",
     "Nada a fazer: todas as interfaces escolhidas já têm a versão oferecida."},
    {&lCliNoneFound, "No chosen interface was found.", "Nenhuma interface escolhida foi encontrada."},
    {&lCliNothingUpdated, "Nothing was updated.", "Nada foi atualizado."},
    {&lCliAnswered, "%1 interface(s) answered.", "%1 interface(s) respondeu(ram)."},
    {&lCliDoctorClear, "%1 interface(s) answered; nothing in the addresses stands in the way of their update.",
     "%1 interface(s) respondeu(ram); nada nos endereços impede a sua atualização."},
    {&lCliFindings, "%1 finding(s).", "%1 constatação(ões)."},
    {&lCliWaitingToSee, "sent, waiting to see it again", "enviado, aguardando vê-la de novo"},
    {&lMarkVerified, "Update verified: the interface reports version %1, the version sent.",
     "Atualização verificada: a interface informa a versão %1, a versão enviada."},
    {&lMarkMismatch,
     "UPDATE NOT CONFIRMED: the interface reports version %1 after the update; version %2 was sent. Update it again.",
     "ATUALIZAÇÃO NÃO CONFIRMADA: a interface informa a versão %1 após a atualização; foi enviada a versão %2. "
     "Atualize-a novamente."},
    {&lbtUpdateAll, "Update all outdated interfaces (%1)", "Atualizar todas as interfaces desatualizadas (%1)"},
    {&lUpdateAllTitle, "Update all outdated", "Atualizar todas as desatualizadas"},
    {&lUpdateAllCount, "Interfaces to update: %1", "Interfaces a atualizar: %1"},
    {&lUpdateAllToVersion, "%1: %2 to version %3", "%1: %2 para a versão %3"},
    {&lUpdateAllRow, "%1 (%2) IP:%3   %4 -> %5", "%1 (%2) IP:%3   %4 -> %5"},
    {&lUpdateAllSkipped,
     "Skipped: %1 (no firmware file: %2, already current: %3, newer than the local files: %5, busy: %4)",
     "Ignoradas: %1 (sem arquivo de firmware: %2, já atualizadas: %3, mais novas que os arquivos locais: %5, "
     "ocupadas: %4)"},
    {&lUpdateAllSkipRow, "%1 (%2) IP:%3   %4", "%1 (%2) IP:%3   %4"},
    {&lSkipNoFirmware, "no firmware file", "sem arquivo de firmware"},
    {&lSkipAlreadyCurrent, "already runs %1", "já está na versão %1"},
    {&lSkipBusy, "busy (waiting for its lock or updating)", "ocupada (aguardando o bloqueio ou atualizando)"},
    {&lUpdateAllNothing,
     "Update all outdated: nothing to update (already current: %1, newer than the local files: %4, no firmware "
     "file: %2, busy: %3).",
     "Atualizar todas as desatualizadas: nada a atualizar (já atualizadas: %1, mais novas que os arquivos locais: "
     "%4, sem arquivo de firmware: %2, ocupadas: %3)."},
    {&lUpdateAllStarted, "Batch started: %1 interface(s) to update.", "Lote iniciado: %1 interface(s) a atualizar."},
    {&lUpdateAllNotStarted, "ERROR: the update of %1 (%2) IP:%3 could not be started.",
     "ERRO: a atualização de %1 (%2) IP:%3 não pôde ser iniciada."},
    {&lBatchProgress, "%1 of %2 interfaces done, %3 of %4 lines sent, %5",
     "%1 de %2 interfaces concluídas, %3 de %4 linhas enviadas, %5"},
    {&lBatchTimeLeft, "about %1 left", "faltam cerca de %1"},
    {&lBatchTimeLeftUnknown, "time left not known yet", "tempo restante ainda desconhecido"},
    {&lBatchTimeLeftWaiting, "waiting for the interfaces to answer again", "aguardando as interfaces responderem de novo"},
    {&lErrorFirmwareFileChanged,
     "ERROR: the firmware file changed during the upload, the interface was released without the new firmware:",
     "ERRO: o arquivo de firmware mudou durante o envio, a interface foi liberada sem o novo firmware:"},
    {&lErrorFirmwareLineNotSent,
     "ERROR: a line of the firmware file could not be sent, the interface was released without the new firmware:",
     "ERRO: uma linha do arquivo de firmware não pôde ser enviada, a interface foi liberada sem o novo firmware:"},
    {&lInterfaceLimitReached, "Interface limit reached, new interfaces are ignored until one leaves the list. Limit:",
     "Limite de interfaces atingido, novas interfaces são ignoradas até que uma saia da lista. Limite:"},
    {&lUnsupportedModelLimitReached,
     "Too many interfaces of unsupported models, the next ones are ignored without a log line. Limit:",
     "Interfaces de modelos não suportados demais, as próximas são ignoradas sem linha de log. Limite:"},
    {&lHttpBadAddress, "not an http address", "não é um endereço http"},
    {&lHttpNoConnection, "no connection", "sem conexão"},
    {&lHttpTimeout, "no answer in time", "sem resposta a tempo"},
    {&lHttpDeadline, "not complete within the time allowed", "não concluído no tempo permitido"},
    {&lHttpStatus, "error status from the server", "status de erro do servidor"},
    {&lHttpRedirect, "redirect not followed", "redirecionamento não seguido"},
    {&lHttpCutOff, "transfer cut off", "transferência interrompida"},
    {&lHttpTooLarge, "larger than allowed, limit in bytes:", "maior que o permitido, limite em bytes:"},
    // Fleet safety: no downgrade by accident, empty files, locks not granted,
    // no interface answering, a held port.
    {&lSkipNewer, "runs %1, newer than the local files", "está na versão %1, mais nova que os arquivos locais"},
    {&lCliNothingOutdated,
     "Nothing to do: no chosen interface is older than the local files (already current: %1, newer than the local "
     "files: %2).",
     "Nada a fazer: nenhuma interface escolhida é mais antiga que os arquivos locais (já atualizadas: %1, mais novas "
     "que os arquivos locais: %2)."},
    {&lCliNewerThanLocal, "newer than the local files, newest local: %1",
     "mais nova que os arquivos locais, mais recente local: %1"},
    {&lCliNewerThanAsked, "newer than version %1 asked for, --allow-older sends it",
     "mais nova que a versão %1 pedida, --allow-older a envia"},
    {&lCliLocalVersions, "local: %1", "locais: %1"},
    {&lCliNoLocalVersion, "local: none", "locais: nenhuma"},
    {&lCliLockNotGranted, "lock not granted within %1 s", "bloqueio não concedido em %1 s"},
    {&lErrorFirmwareFileEmpty, "ERROR: firmware file refused, it is empty (0 lines), nothing was sent:",
     "ERRO: arquivo de firmware recusado, ele está vazio (0 linhas), nada foi enviado:"},
    {&lFindingNoAnswer,
     "WARNING! No interface answered within %1 s (adapters listened on: %2). Likely causes: a cable unplugged or the "
     "interfaces off, "
     "another PC holding the interfaces locked, or a firewall blocking UDP port 13724.",
     "ATENÇÃO! Nenhuma interface respondeu em %1 s (adaptadores escutados: %2). Causas prováveis: um cabo desconectado "
     "ou as interfaces "
     "desligadas, outro PC mantendo as interfaces bloqueadas, ou um firewall bloqueando a porta UDP 13724."},
    {&lPortHeld,
     "UDP port %1 is held by another program, perhaps another Zornflash (the window or zornflash-cli): close it and "
     "try again.",
     "A porta UDP %1 está ocupada por outro programa, talvez outro Zornflash (a janela ou o zornflash-cli): feche-o "
     "e tente novamente."},
    // The end of the window program, the mark of a refused line, the reasons
    // of a failed request and of a file that could not be written.
    {&lCloseUploadsRunning,
     "%1 interface(s) are being updated. Stop the updates and quit? Stopped interfaces are released without the new "
     "firmware.",
     "%1 interface(s) em atualização. Parar as atualizações e sair? As interfaces paradas são liberadas sem o novo "
     "firmware."},
    {&lKeepRunning, "Keep running", "Continuar executando"},
    {&lMarkRefused, "Update stopped: the interface refused line %1 of %2. Update it again.",
     "Atualização interrompida: a interface recusou a linha %1 de %2. Atualize-a novamente."},
    {&lHttpHostNotFound, "host not found", "host não encontrado"},
    {&lHttpConnectionRefused, "connection refused", "conexão recusada"},
    {&lHttpConnectionClosed, "connection closed by the server", "conexão fechada pelo servidor"},
    {&lHttpNetworkUnreachable, "network unreachable", "rede inacessível"},
    {&lHttpBadReply, "invalid reply", "resposta inválida"},
    {&lHttpBodyRefused, "the reply could not be taken", "a resposta não pôde ser recebida"},
    {&lFileDiskFull, "the disk is full", "o disco está cheio"},
    {&lFileReadOnly, "read-only file system", "sistema de arquivos somente leitura"},
    {&lFileNoPermission, "no permission to write", "sem permissão de escrita"},
    {&lFileQuota, "disk quota exceeded", "cota de disco excedida"},
    {&lFileNotFound, "folder or file not found", "pasta ou arquivo não encontrado"},
    // The fleet: the reason of an interface's last result.
    {&lFleetReasonReported, "reports %1", "informa %1"},
    {&lFleetReasonMismatch, "reports %1, %2 was sent", "informa %1, foi enviada %2"},
    {&lFleetReasonNotSeen, "not seen again within %1 s", "não vista novamente em %1 s"},
    {&lFleetReasonLineTimeout, "no answer to line %1 of %2", "sem resposta à linha %1 de %2"},
    {&lFleetReasonLockNotGranted, "lock not granted", "bloqueio não concedido"},
    {&lFleetReasonRefused, "refused line %1 of %2", "recusou a linha %1 de %2"},
    {&lFleetReasonCancelled, "cancelled at line %1 of %2", "cancelada na linha %1 de %2"},
    {&lFleetReasonStopped, "stopped at line %1 of %2", "interrompida na linha %1 de %2"},
    {&lFleetReasonNotStarted, "could not be started", "não pôde ser iniciada"},
    // The Fleet window.
    {&lFleetTitle, "Fleet", "Frota"},
    {&lFleetColIP, "IP", "IP"},
    {&lFleetColID, "ID", "ID"},
    {&lFleetColModel, "Model", "Modelo"},
    {&lFleetColVersion, "Version", "Versão"},
    {&lFleetColNewest, "Newest local", "Mais nova local"},
    {&lFleetColState, "State", "Estado"},
    {&lFleetColResult, "Last result", "Último resultado"},
    {&lFleetColFindings, "Findings", "Constatações"},
    {&lFleetOutdated, "outdated", "desatualizada"},
    {&lFleetCurrent, "current", "em dia"},
    {&lFleetNewer, "newer", "mais nova"},
    {&lFleetNoFirmware, "no local firmware", "sem firmware local"},
    {&lFleetUploading, "uploading", "enviando"},
    {&lFleetVerified, "verified", "verificada"},
    {&lFleetMismatch, "other version", "outra versão"},
    {&lFleetNotSeen, "not seen", "não vista"},
    {&lFleetTimedOut, "timed out", "tempo esgotado"},
    {&lFleetRefused, "refused", "recusada"},
    {&lFleetCancelled, "cancelled", "cancelada"},
    {&lFleetFailed, "failed", "com falha"},
    {&lFleetUploadingLine, "uploading %1/%2 (%3 %)", "enviando %1/%2 (%3 %)"},
    {&lFleetVerifying, "sent %1 lines, waiting to see it again", "%1 linhas enviadas, aguardando vê-la de novo"},
    {&lFleetWaitingLock, "waiting for its lock", "aguardando o bloqueio"},
    {&lFleetNotInList, "not in the list", "fora da lista"},
    {&lFleetResultText, "%1: %2, %3", "%1: %2, %3"},
    {&lFleetJournalResult, "%1, %2 (journal)", "%1, %2 (diário)"},
    {&lFleetJournalToolTip, "From the update journal: %1 -> %2, file %3",
     "Do diário de atualizações: %1 -> %2, arquivo %3"},
    {&lFleetFindingOutside, "outside this PC's networks", "fora das redes deste PC"},
    {&lFleetFindingShared, "address shared with %1", "endereço compartilhado com %1"},
    {&lFleetFindingTwo, "answers from %1 too", "responde também de %1"},
    {&lFleetFindingNoLock, "no lock after 10 s", "sem bloqueio após 10 s"},
    {&lFleetFilter, "Filter", "Filtro"},
    {&lFleetFilterHint, "Filter: IP, ID, model, version or state (Ctrl+F)",
     "Filtro: IP, ID, modelo, versão ou estado (Ctrl+F)"},
    {&lFleetTable, "Interfaces", "Interfaces"},
    {&lFleetCounts, "Interfaces per state", "Interfaces por estado"},
    {&lFleetTotal, "%1 interface(s)", "%1 interface(s)"},
    {&lFleetShown, "%1 of %2 shown", "%1 de %2 mostradas"},
    {&lFleetMessage, "Message", "Mensagem"},
    {&lFleetUpdateSelected, "Update selected", "Atualizar selecionadas"},
    {&lFleetCancelSelected, "Cancel selected", "Cancelar selecionadas"},
    {&lFleetExport, "Export CSV", "Exportar CSV"},
    {&lFleetSelectFirst, "Select one or more rows first.", "Selecione uma ou mais linhas primeiro."},
    {&lFleetUpdateSelectedNothing,
     "Update selected: nothing to update (already current: %1, no firmware file: %2, busy: %3, not in the list "
     "now: %4).",
     "Atualizar selecionadas: nada a atualizar (já atualizadas: %1, sem arquivo de firmware: %2, ocupadas: %3, "
     "fora da lista agora: %4)."},
    {&lFleetCancelNone, "Cancel selected: none of them is locked, waiting for its lock or updating.",
     "Cancelar selecionadas: nenhuma delas está bloqueada, aguardando o bloqueio ou atualizando."},
    {&lFleetCancelDone, "Cancel selected: %1 interface(s) released.",
     "Cancelar selecionadas: %1 interface(s) liberada(s)."},
    {&lFleetCancelQuestion,
     "%1 of the selected interfaces are being updated. Cancelling stops their uploads before the end of the file: "
     "they do not get the new firmware. Stop them?",
     "%1 das interfaces selecionadas estão sendo atualizadas. Cancelar interrompe o envio antes do fim do arquivo: "
     "elas não recebem o novo firmware. Interromper?"},
    {&lFleetStopUploads, "Stop the uploads", "Interromper os envios"},
    {&lFleetKeepUploading, "Keep uploading", "Continuar enviando"},
    {&lFleetExported, "Fleet table exported: %1 row(s) to %2", "Tabela da frota exportada: %1 linha(s) em %2"},
    {&lFleetExportFailed, "ERROR: the fleet table could not be written to %1 (%2).",
     "ERRO: não foi possível gravar a tabela da frota em %1 (%2)."},
    {&lFleetNoPanel, "%1 (%2) IP:%3 is not in the list now: it has no panel until it answers again.",
     "%1 (%2) IP:%3 está fora da lista agora: não tem painel até responder de novo."},
    {&lFleetSummary, "Batch summary", "Resumo do lote"},
    {&lFleetSummaryAt, "%1 (%2)", "%1 (%2)"},
    {&lFleetBatchDoneTitle, "Batch finished", "Lote concluído"},
    {&lFleetOpen, "Fleet...", "Frota..."},
    {&lFleetClose, "Close", "Fechar"},
    {&lSkipGone, "not in the list now", "fora da lista agora"},
    {&lSkipGoneCount, "not in the list now: %1", "fora da lista agora: %1"},
    // A fleet update that finishes.
    {&lUpdateAllWaitingRow, "%1 (%2) IP:%3   %4 -> %5, waiting for its lock",
     "%1 (%2) IP:%3   %4 -> %5, aguardando o bloqueio"},
    {&lUpdateAllNotVersionRow, "%1   %2: not a version", "%1   %2: não é uma versão"},
    {&lFleetRetryFailed, "Retry failed", "Tentar novamente as falhas"},
    {&lFleetRetryStarted, "Retry failed: %1 interface(s) to update again, each once it is locked again.",
     "Tentar novamente as falhas: %1 interface(s) a atualizar de novo, cada uma assim que estiver bloqueada de novo."},
    {&lFleetRetried, "A retry was needed for %1 interface(s).", "Foi preciso tentar de novo em %1 interface(s)."},
    {&lFleetWatch, "Update as they are found", "Atualizar conforme forem encontradas"},
    {&lFleetProgress, "Batch progress", "Andamento do lote"},
    // A faulty network.
    {&lUpdateDuplicated,
     "ERROR: the update of %1 (%2) IP:%3 was stopped: the network duplicated datagrams; the interface may hold a "
     "damaged firmware: update it again.",
     "ERRO: a atualização de %1 (%2) IP:%3 foi interrompida: a rede duplicou datagramas; a interface pode estar com "
     "um firmware danificado: atualize-a novamente."},
    {&lReceiveBufferSmall,
     "WARNING! The system gives this program a UDP receive buffer of %1 KiB; %2 interfaces need %3 KiB, so their "
     "replies may be lost. Raise net.core.rmem_max to %4 or more (for up to %5 interfaces), for example with: sysctl "
     "-w net.core.rmem_max=%4",
     "ATENÇÃO! O sistema dá a este programa um buffer de recepção UDP de %1 KiB; %2 interfaces precisam de %3 KiB, "
     "então respostas delas podem se perder. Aumente net.core.rmem_max para %4 ou mais (para até %5 interfaces), por "
     "exemplo com: sysctl -w net.core.rmem_max=%4"},
    {&lDetailMismatch, "reports version %1, version %2 was sent", "informa a versão %1, foi enviada a versão %2"},
    {&lDetailNotSeen, "not seen again within %1 s", "não vista novamente em %1 s"},
    {&lDetailTimeout, "no acknowledgement of line %1 of %2 in time", "sem confirmação da linha %1 de %2 a tempo"},
    {&lDetailCancelled, "cancelled after %1 of %2 lines", "cancelada após %1 de %2 linhas"},
    {&lDetailRefused, "refused line %1 of %2", "recusou a linha %1 de %2"},
    {&lDetailFailed, "could not go on after %1 of %2 lines", "não pôde continuar após %1 de %2 linhas"},
    {&lDetailFileProblem, "the firmware file could not be read after %1 of %2 lines",
     "o arquivo de firmware não pôde ser lido após %1 de %2 linhas"},
    {&lDetailFileChanged, "the firmware file changed during the upload, after %1 of %2 lines",
     "o arquivo de firmware mudou durante o envio, após %1 de %2 linhas"},
    {&lDetailLineNotSent, "a line could not be sent, %1 of %2 lines sent",
     "uma linha não pôde ser enviada, %1 de %2 linhas enviadas"},
    {&lDetailAnsweredPing, "the interface answered discovery during the upload, after %1 of %2 lines",
     "a interface respondeu à descoberta durante o envio, após %1 de %2 linhas"},
    {&lDetailAckReceivedEarly, "duplicated datagrams: an acknowledgement arrived before line %1 of %2 was sent",
     "datagramas duplicados: uma confirmação chegou antes de a linha %1 de %2 ser enviada"},
    {&lDetailAckReadEarly, "duplicated datagrams: a second acknowledgement came before line %1 of %2 was sent",
     "datagramas duplicados: uma segunda confirmação veio antes de a linha %1 de %2 ser enviada"},
    {&lDetailAckAfterLastLine,
     "duplicated datagrams: an acknowledgement came after the last of %1 lines was acknowledged",
     "datagramas duplicados: uma confirmação veio depois de a última de %1 linhas ser confirmada"},
    {&lReleaseUnconfirmed,
     "WARNING! Could not confirm that %1 (%2) IP:%3 was released; it may stay locked until it is restarted.",
     "ATENÇÃO! Não foi possível confirmar que %1 (%2) IP:%3 foi liberada; ela pode ficar travada até ser "
     "reiniciada."},
    {&lDetailReleaseUnconfirmed, "could not confirm that it was released; it may stay locked until it is restarted",
     "não foi possível confirmar que foi liberada; pode ficar travada até ser reiniciada"},
    {&lDetailLineTooLong, "the firmware file was refused: line %1 is longer than 483 characters",
     "o arquivo de firmware foi recusado: a linha %1 tem mais de 483 caracteres"},
    {&lDetailInterrupted, "interrupted by the end of the previous run at %3, after %1 of %2 lines",
     "interrompida pelo fim da execução anterior em %3, depois de %1 de %2 linhas"},
    {&lHeldLocksTitle, "Interfaces left locked", "Interfaces deixadas travadas"},
    {&lHeldLocksQuestion,
     "The previous run of Zornflash ended at %1 and left %2 interface(s) locked:\n\n%3\n\nRelease them now? Kept "
     "locked, they accept no other program's update until they are released or restarted.",
     "A execução anterior do Zornflash terminou em %1 e deixou %2 interface(s) travada(s):\n\n%3\n\nLiberá-las agora? "
     "Mantidas travadas, elas não aceitam a atualização de outro programa até serem liberadas ou reiniciadas."},
    {&lHeldLocksRow, "%1  (ID %2)", "%1  (ID %2)"},
    {&lHeldLocksRelease, "Release", "Liberar"},
    {&lHeldLocksKeep, "Keep locked", "Manter travadas"},
    {&lHeldLocksKept, "%1 interface(s) left locked by the previous run stay locked; the next start asks again.",
     "%1 interface(s) deixada(s) travada(s) pela execução anterior continua(m) travada(s); o próximo início pergunta "
     "de novo."},
    {&lHeldLockReleased, "Interface %1 (ID %2) left locked by the previous run: released.",
     "Interface %1 (ID %2) deixada travada pela execução anterior: liberada."},
    {&lHeldLockNotReleased, "ERROR: interface %1 (ID %2) left locked by the previous run could not be released: %3",
     "ERRO: a interface %1 (ID %2) deixada travada pela execução anterior não pôde ser liberada: %3"},
    {&lHeldLocksDamaged, "The file of held locks %1 is damaged (%2); what could be read of it is used.",
     "O arquivo de travas %1 está danificado (%2); o que pôde ser lido dele é usado."},
    {&lErrorHeldLocks,
     "ERROR: the file of held locks %1 cannot be written (%2); after a crash the interfaces locked now may stay "
     "locked.",
     "ERRO: o arquivo de travas %1 não pode ser gravado (%2); depois de uma falha as interfaces travadas agora podem "
     "continuar travadas."},
    {&lCliHeldLocksNote,
     "%1 interface(s) left locked by an earlier run (ended %2); zornflash-cli release releases them.",
     "%1 interface(s) deixada(s) travada(s) por uma execução anterior (terminada em %2); zornflash-cli release as "
     "libera."},
    {&lCliReleaseNone, "No interface was left locked by an earlier run.",
     "Nenhuma interface foi deixada travada por uma execução anterior."},
    {&lCliReleased, "%1 interface(s) released, %2 could not be.", "%1 interface(s) liberada(s), %2 não puderam ser."},
    {&lCliRetrying, "%1 %2: %3, retrying in %4 s (attempt %5 of %6)",
     "%1 %2: %3, nova tentativa em %4 s (tentativa %5 de %6)"},
    {&lCliNotAVersion, "%1 %2: not a version (two digits, such as 12); its file is left out",
     "%1 %2: não é uma versão (dois dígitos, como 12); seu arquivo fica de fora"},
    {&lCliNoFirmwareFolder, "The firmware folder %1 holds no firmware for %2; zornflash-cli download fetches it.",
     "A pasta de firmware %1 não tem firmware para %2; zornflash-cli download o busca."},
    {&lCliWatchStarted,
     "Watching for outdated interfaces (%1): each is updated as it appears, with up to %2 retries. Ctrl+C, SIGTERM "
     "or SIGHUP stops.",
     "Vigiando interfaces desatualizadas (%1): cada uma é atualizada quando aparece, com até %2 novas tentativas. "
     "Ctrl+C, SIGTERM ou SIGHUP encerra."},
    {&lCliWatchCount, "%1 verified, %2 failed, %3 retried so far; %4 under way.",
     "%1 verificada(s), %2 com falha, %3 com nova tentativa até agora; %4 em andamento."},
    {&lCliWatchStopped, "Stopped: %1 verified, %2 failed, %3 retried.",
     "Encerrado: %1 verificada(s), %2 com falha, %3 com nova tentativa."},
    {&lMarkNewerRunning, "The interface runs %1, newer than %2", "A interface está na versão %1, mais nova que %2"},
};

// Messages that name a button as the user sees it. For English the result is the front piece, the
// caption of lbtDownloadFirmwares in double quotes, and then " button to search for website
// firmwares."
const TQuotingRow kQuotingTexts[] = {
    {&lErrorNoFirmwareForThisDeviceLog, &lbtDownloadFirmwares,
     "ERROR: No Firmware was found locally for this interface model. Use the ",
     " button to search for website firmwares.",
     "ERRO: Não foi encontrado nenhum Firmware localmente para este modelo de interface. Use o botão ",
     " para buscar firmwares do site."},
};

// Overwrites the strings with one column: true takes English, false Portuguese. Each assignment
// copies the characters, so the table stays unchanged and can be loaded again at any time. Text
// already copied elsewhere, such as a window caption or a result of FillText, keeps the old
// language until it is built again, and a pointer from c_str() taken earlier may no longer be
// valid.
void LoadTable(bool english)
{
    // This loop also sets lastLanguage, through the table's first row. It has to finish before the
    // loop below, which reads captions through Quoted: run the other way round, the first load
    // would quote an empty caption and a later switch would quote the caption of the previous
    // language.
    for (const TTextRow& row : kTexts) {
        *row.Variable = english ? row.English : row.Portuguese;
    }
    // Composed once the captions they quote hold this table's texts.
    for (const TQuotingRow& row : kQuotingTexts) {
        *row.Variable = std::string(english ? row.EnglishFront : row.PortugueseFront) + "\"" + *row.Quoted + "\"" +
                        (english ? row.EnglishBack : row.PortugueseBack);
    }
}

} // namespace

// Replaces %1 to %9 with values[0] to values[8] in one pass from left to right and returns a new
// string. A number may repeat, may appear in any order, and gets its value each time. Extra values
// are ignored, and a number without a value stays in the text, so a short list shows as "%4" on
// screen and does not fail. With the values "A" and "B", "%2: %1, %3" becomes "B: A, %3".
std::string FillText(const std::string& text, const std::vector<std::string>& values)
{
    std::string out;
    // Saves reallocations for the fixed part only; the string still grows when the values are
    // longer than their placeholders.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The test on i + 1 comes before the read of the next character, so a % at the very end is
        // copied as it is. "%0" and "%%" are copied unchanged too. One digit is read, so "%10"
        // means the first value followed by a 0.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            // The condition above limits the digit to 1 to 9, so the difference lies between 0 and
            // 8 and the cast to an unsigned type cannot wrap.
            const auto index = static_cast<std::size_t>(text[i + 1] - '1');
            if (index < values.size()) {
                // The value goes straight to the output and is not scanned again. A file name or
                // reason that contains "%2" therefore appears literally and cannot pull in another
                // value.
                out += values[index];
                // Steps onto the digit, and the loop's own increment then passes it. Without this
                // line the digit would be printed after the value: "%1" with "7" would give "71".
                ++i;
                continue;
            }
        }
        // Also reached by a % whose number has no value: the % is copied here and its digit in the
        // next round, which leaves the placeholder whole.
        out += text[i];
    }
    return out;
}

// Changes the texts in memory and lastLanguage, but not the stored setting; ChangeLanguage is the
// one that saves.
void SetEnglish()
{
    LoadTable(true);
}

// Like SetEnglish, it leaves the store untouched. LoadLanguage also ends up here when the stored
// code is missing or unknown, so a later start reads the same missing value again and not a saved
// "pt-br".
void SetPortugues()
{
    LoadTable(false);
}
// Reads the stored code and loads the matching table without writing anything back. Call it before
// texts are shown and before ChangeLanguage, which otherwise decides from an empty lastLanguage.
void LoadLanguage(TSettingsStore& store)
{
    // A value that is absent or not text reads as the empty text.
    const std::optional<std::string> stored = store.ReadText(kLanguageValueName);
    // Holds the raw stored value just long enough for the comparison below. Whichever table is
    // loaded then replaces it with "en" or "pt-br", so an unknown code such as "fr" does not
    // survive this call.
    lastLanguage = stored.value_or(std::string());
    // The comparison is exact, so "EN" or "en-us" does not count as English. Anything except "en"
    // leads to Portuguese, which makes it the default for a first start.
    if (lastLanguage == "en") {
        SetEnglish();
    } else {
        SetPortugues();
    }
}

// Switches to the other language and saves it. Starting from "en", SetPortugues makes lastLanguage
// "pt-br", that code is written under "lang", and the next LoadLanguage finds it different from
// "en" and loads Portuguese. The write has to stay after the switch: before it, lastLanguage still
// holds the old code, and the next start would undo the user's choice.
void ChangeLanguage(TSettingsStore& store)
{
    if (lastLanguage == "en") {
        SetPortugues();
    } else {
        // Taken for any code except "en", so a call made before any language was loaded selects
        // English.
        SetEnglish();
    }
    // A failed write leaves the new language active for this run only.
    (void)store.WriteText(kLanguageValueName, lastLanguage);
}
