#include "texts/language.h"

#include <optional>

std::string lastLanguage;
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
std::string lErrorFirmwareFileChanged;
std::string lErrorFirmwareLineNotSent;
std::string lInterfaceLimitReached;
std::string lUnsupportedModelLimitReached;
std::string lHttpBadAddress;
std::string lHttpNoConnection;
std::string lHttpTimeout;
std::string lHttpDeadline;
std::string lHttpStatus;
std::string lHttpRedirect;
std::string lHttpCutOff;
std::string lHttpTooLarge;

namespace {

const char* const kLanguageValueName = "lang";

// One text in both languages. Both columns must be given: a text cannot be
// added to one table and forgotten in the other.
struct TTextRow {
    constexpr TTextRow(std::string* variable, const char* english, const char* portuguese)
        : Variable(variable)
        , English(english)
        , Portuguese(portuguese)
    {
    }
    std::string* Variable;
    const char* English;
    const char* Portuguese;
};

// A text that quotes a caption of the same table: front, a double quote, the
// caption, a double quote, back.
struct TQuotingRow {
    std::string* Variable;
    const std::string* Quoted;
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
};

const TQuotingRow kQuotingTexts[] = {
    {&lErrorNoFirmwareForThisDeviceLog, &lbtDownloadFirmwares,
     "ERROR: No Firmware was found locally for this interface model. Use the ",
     " button to search for website firmwares.",
     "ERRO: Não foi encontrado nenhum Firmware localmente para este modelo de interface. Use o botão ",
     " para buscar firmwares do site."},
};

void LoadTable(bool english)
{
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

void SetEnglish()
{
    LoadTable(true);
}

void SetPortugues()
{
    LoadTable(false);
}
void LoadLanguage(TSettingsStore& store)
{
    // A value that is absent or not text reads as the empty text.
    const std::optional<std::string> stored = store.ReadText(kLanguageValueName);
    lastLanguage = stored.value_or(std::string());
    if (lastLanguage == "en") {
        SetEnglish();
    } else {
        SetPortugues();
    }
}

void ChangeLanguage(TSettingsStore& store)
{
    if (lastLanguage == "en") {
        SetPortugues();
    } else {
        SetEnglish();
    }
    // A failed write leaves the new language active for this run only.
    (void)store.WriteText(kLanguageValueName, lastLanguage);
}
