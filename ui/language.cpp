/*
 * Keeps the texts of the user interface in global strings and fills them from one of two tables,
 * English or Brazilian Portuguese. LoadLanguage picks the table from the settings store;
 * ChangeLanguage switches to the other one and stores the choice. Both go through SetEnglish or
 * SetPortugues, which also set lastLanguage, the state that tells which table is active. The
 * strings are empty until one of the two has run, and text copied from them earlier does not
 * follow a later switch.
 */
#include "ui/language.h"

#include <optional>

// The code of the active table, "en" or "pt-br", and also the value written to the store.
// LoadLanguage may put other text in it for a moment, until the setter it calls replaces that.
std::string lastLanguage;
// A text added here needs a line in both setters: one left out of a setter keeps the other
// language's words after a switch, or stays empty if no switch came before.
std::string lbtNetworkAdapter;
std::string lbtDownloadFirmwares;
std::string lbtResetIP;
std::string lbtClearLogs;
std::string lCurrentFirmware;
std::string lErrorAcessingHTTPResponse;
std::string lErrorNoFirmwareForThisDevice;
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
std::string lErrorFirmwareLineTooLong;
std::string lUnsupportedModel;

namespace {
// Used both to read and to write; if the two names differed, a choice would be lost at the next
// load.
const char* const kLanguageValueName = "lang";
} // namespace

// Overwrites each string in turn, so after a call nothing of the earlier table is left.
void SetEnglish()
{
    lastLanguage = "en";
    lbtNetworkAdapter = "Network adapters";
    // Must be set before lErrorNoFirmwareForThisDeviceLog, which copies these characters when it
    // is built. In the other order, a switch from Portuguese would leave an English message
    // quoting the Portuguese caption.
    lbtDownloadFirmwares = "Search firmwares from Korvane's website";
    lbtResetIP = "IP Reset";
    lbtClearLogs = "Clear LOGs";
    lCurrentFirmware = "Current firmware: ";
    lErrorAcessingHTTPResponse = "ERROR: when acessing URL";
    lErrorNoFirmwareForThisDevice = "ERROR: No Firmware was found locally for this interface model.";
    // Quotes the download button's caption of this same table.
    lErrorNoFirmwareForThisDeviceLog = "ERROR: No Firmware was found locally for this interface model. Use the "
                                       "\"" + lbtDownloadFirmwares + "\"" +
                                       " button to search for website firmwares.";
    lErrorPing = "ERROR: network problem prevented PING/ZRN, check your network or choose another network adapter.";
    lErrorDisk = "Unable to access disk to write files, copy and run the program in another folder that has write "
                 "permition.";
    lErrorFirmwareFile = "Firmware file with problems, restart.";
    lInfoNoFirmwareFiles = "INFO: No local firmware file, start search on Korvane's webiste.";
    lRemovedTimeout = "Interface removed from list by TIMEOUT, restart and try again.";
    lOk = "OK";
    lCancel = "Cancel";
    lUploadingDontTurnOff = "Updating firmware. Do not turn off the interface.";
    lNewFirmware = "New firmware:";
    lStartUpload = "Start update";
    lFilesFound = "firmware file(s) found";
    lSearchingFilesFor = "Searching file list for ";
    lWaitingInterface = "Waiting interface response...";
    lDoingDownload = "Downloading from";
    lDownloadEnded = "Downloads completed, total downloaded firmwares:";
    lNetworks = "Select the network adapter that will be used to update the firmware:";
    lNetworkAdapterChanged = "Selected network adapter:";
    lNewDeviceFound = "New interface found:";
    lUploading = "Uploading new firmware...";
    lUploadingSuccess = "Firmware uploaded successfully.";
    lCanceledByUser = "Operation canceled..";
    // The first piece is made a std::string because + cannot join two bare literals; literals that
    // stand side by side need no +.
    lIP30Warining = std::string("WARNING! Use this option carefully! Upon selection the option below, ALL KORVANE'S "
                                "INTERFACES COMPATIBLE WITH ") +
                    "the ZRN, that are in the same network and are connected in this moment, will have their IP "
                    "changed to" +
                    "192.168.0.30 / 255.255.255.0. USE CAREFULLY!";
    // The address and mask are spelled out here and in lIP30Warining, in both tables, so a change
    // touches four strings.
    lIPReset = "CHANGE THE IP OF ALL INTERFACES IN THE NETWORK TO 192.168.0.30 / 255.255.255.0";
    lNoFirmwareDirectory = "Firmware folder not found. Restart the program.";
    lErrorFileInUse = "ERROR: File in use.";
    lErrorFirmwareLineTooLong = "ERROR: firmware file refused, a line is longer than 483 characters:";
    lUnsupportedModel = "Interface of an unsupported model ignored:";
}

// Sets the same strings as SetEnglish, under the same rule of order. This is also the table of a
// first run, since LoadLanguage comes here for whatever is not "en".
void SetPortugues()
{
    lastLanguage = "pt-br";
    lbtNetworkAdapter = "Adaptadores de rede";
    lbtDownloadFirmwares = "Buscar firmwares do site da Korvane";
    lbtResetIP = "Reset de IP";
    lbtClearLogs = "Limpar LOGs";
    lCurrentFirmware = "Firmware atual: ";
    lErrorAcessingHTTPResponse = "ERRO: ao acessar a URL";
    lErrorNoFirmwareForThisDevice =
        "ERRO: não foi encontrado nenhum Firmware localmente para este modelo de interface.";
    // Quotes the download button's caption of this same table.
    lErrorNoFirmwareForThisDeviceLog =
        "ERRO: Não foi encontrado nenhum Firmware localmente para este modelo de interface. Use o botão "
        "\"" + lbtDownloadFirmwares + "\"" + " para buscar firmwares do site.";
    lErrorPing = "ERRO: problema na rede impediu comando PING/ZRN, verifique a sua rede ou escolha outro adaptador "
                 "de rede.";
    lErrorDisk = "Não foi possivel acessar o disco para gravar arquivos, copie e execute o programa em outra pasta "
                 "que tenha permissão de escrita.";
    lErrorFirmwareFile = "Arquivo de firmware com problemas, reinicie.";
    lInfoNoFirmwareFiles = "INFO: Nenhum arquivo de firmware local, iniciar busca no site da Korvane.";
    lRemovedTimeout = "Interface removida da lista por TIMEOUT, reinicie e tente novamente.";
    lOk = "OK";
    lCancel = "Cancelar";
    lUploadingDontTurnOff = "Atualizando firmware. Não desligue a interface.";
    lNewFirmware = "Novo firmware:";
    lStartUpload = "Iniciar atualização";
    lFilesFound = "arquivo(s) de firmware encontrados";
    lSearchingFilesFor = "Buscando lista de arquivos para ";
    lWaitingInterface = "Aguardando resposta da interface...";
    lDoingDownload = "Fazendo download de";
    lDownloadEnded = "Downloads finalizados, total de fimwares baixados:";
    lNetworks = "Selecione o adaptador de rede que será usado para atualizar o firmware:";
    lNetworkAdapterChanged = "Adaptador de rede selecionado:";
    lNewDeviceFound = "Nova interface encontrada:";
    lUploading = "Enviando novo firmware...";
    lUploadingSuccess = "Firmware enviado com sucesso.";
    lCanceledByUser = "Operação cancelada.";
    lIP30Warining = std::string("ATENÇÃO! Use essa opção com cuidado! Ao marcar a opção abaixo, TODAS AS INTERFACES "
                                "KORVANE COMPATIVEIS COM ") +
                    "o ZRN, que estiverem na mesma rede e que forem ligadas nesse momento, terão seu IP alterado "
                    "para" +
                    "192.168.0.30 / 255.255.255.0. USE COM CUIDADO!";
    lIPReset = "ALTERAR O IP DE TODAS AS INTERFACES NA REDE PARA 192.168.0.30 / 255.255.255.0";
    lNoFirmwareDirectory = "Pasta firmware não foi encontrada. Reinicie o programa.";
    lErrorFileInUse = "ERRO: Arquivo em uso. Não foi possivel atualizar.";
    lErrorFirmwareLineTooLong = "ERRO: arquivo de firmware recusado, uma linha tem mais de 483 caracteres:";
    lUnsupportedModel = "Interface de modelo não suportado ignorada:";
}

// Fills the strings without writing anything back: a stored "fr" selects Portuguese and makes
// lastLanguage "pt-br", while the store keeps "fr" until ChangeLanguage writes.
void LoadLanguage(TSettingsStore& store)
{
    // A value that is absent or not text reads as the empty text.
    const std::optional<std::string> stored = store.ReadText(kLanguageValueName);
    lastLanguage = stored.value_or(std::string());
    // The comparison is exact, so "EN" or "en-us" also ends in Portuguese.
    if (lastLanguage == "en") {
        SetEnglish();
    } else {
        SetPortugues();
    }
}

// The write comes last because the setter changes lastLanguage: from "en", SetPortugues makes it
// "pt-br", and that is what is stored. Writing first would store the language being left.
void ChangeLanguage(TSettingsStore& store)
{
    // Before any LoadLanguage, lastLanguage is empty and this goes to English.
    if (lastLanguage == "en") {
        SetPortugues();
    } else {
        SetEnglish();
    }
    // A failed write leaves the new language active for this run only.
    (void)store.WriteText(kLanguageValueName, lastLanguage);
}
