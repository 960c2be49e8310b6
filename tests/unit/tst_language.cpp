// The two text tables, the composed texts and the stored language choice.

#include <map>
#include <string>
#include <vector>

#include <QtTest>

#include "tests/support/fakeSettingsStore.h"
#include "texts/language.h"

namespace {
// Keeps its own copy of the 49 texts in both languages and compares it with the global strings
// that SetEnglish and SetPortugues fill. A row ties the address of one global to its two expected
// texts, and the table tests refer to rows by their position in Texts(). The remaining tests run
// LoadLanguage and ChangeLanguage against a fake settings store that records the writes. The
// globals are shared by all the tests, so the check that they start out empty has to run before
// anything loads a language.
struct TTextRow {
    const char* name;
    std::string* variable;
    const char* en;
    const char* pt;
};

// Quotes the label expected for lbtDownloadFirmwares word for word, so a change to that label has
// to be made here as well.
const std::string kEnNoFirmwareLog = "ERROR: No Firmware was found locally for this interface model. Use the "
                                     "\"Search firmwares from Korvane's website\" button to search for website "
                                     "firmwares.";
// Starts with a capital "Não" after the colon, while the short text without the hint has "não".
// The two are separate texts and cannot be built from each other.
const std::string kPtNoFirmwareLog = "ERRO: Não foi encontrado nenhum Firmware localmente para este modelo de "
                                     "interface. Use o botão \"Buscar firmwares do site da Korvane\" para buscar "
                                     "firmwares do site.";
// These long texts are constants of the file because the rows keep bare pointers: the c_str() of a
// string local to Texts() would be left dangling once it returned.
const std::string kEnIP30 = "WARNING! Use this option carefully! Upon selection the option below, ALL KORVANE'S "
                            "INTERFACES COMPATIBLE WITH the ZRN, that are in the same network and are connected in "
                            "this moment, will have their IP changed to192.168.0.30 / 255.255.255.0. USE CAREFULLY!";
const std::string kPtIP30 = "ATENÇÃO! Use essa opção com cuidado! Ao marcar a opção abaixo, TODAS AS INTERFACES "
                            "KORVANE COMPATIVEIS COM o ZRN, que estiverem na mesma rede e que forem ligadas nesse "
                            "momento, terão seu IP alterado para192.168.0.30 / 255.255.255.0. USE COM CUIDADO!";

// Builds the list anew on each call, always in the same order, so that an index taken in
// tables_data() finds the same text in tables(). It takes the addresses of the globals without
// reading them, and so can be called before any language is loaded.
std::vector<TTextRow> Texts()
{
    std::vector<TTextRow> rows;
    auto AddText = [&rows](const char* name, std::string* variable, const char* en, const char* pt) {
        rows.push_back({name, variable, en, pt});
    };
    // The language code is itself one of the loaded texts. It is also what ends up in the store
    // under "lang", so these two spellings are stored data as well.
    AddText("lastLanguage", &lastLanguage, "en", "pt-br");
    AddText("lbtNetworkAdapter", &lbtNetworkAdapter, "Network adapters", "Adaptadores de rede");
    AddText("lbtDownloadFirmwares", &lbtDownloadFirmwares, "Search firmwares from Korvane's website",
            "Buscar firmwares do site da Korvane");
    AddText("lbtResetIP", &lbtResetIP, "IP Reset", "Reset de IP");
    AddText("lbtClearLogs", &lbtClearLogs, "Clear LOGs", "Limpar LOGs");
    // The space at the end belongs to the text and is compared too. Others, such as
    // lNewDeviceFound, end in the colon, and the code that joins a value to them has to add the
    // space.
    AddText("lCurrentFirmware", &lCurrentFirmware, "Current firmware: ", "Firmware atual: ");
    AddText("lErrorAcessingHTTPResponse", &lErrorAcessingHTTPResponse, "ERROR: when acessing URL",
            "ERRO: ao acessar a URL");
    AddText("lErrorNoFirmwareForThisDevice", &lErrorNoFirmwareForThisDevice,
            "ERROR: No Firmware was found locally for this interface model.",
            "ERRO: não foi encontrado nenhum Firmware localmente para este modelo de interface.");
    AddText("lErrorNoFirmwareForThisDeviceLog", &lErrorNoFirmwareForThisDeviceLog, kEnNoFirmwareLog.c_str(),
            kPtNoFirmwareLog.c_str());
    AddText(
        "lErrorPing", &lErrorPing,
        "ERROR: network problem prevented PING/ZRN, check your network or choose another network adapter.",
        "ERRO: problema na rede impediu comando PING/ZRN, verifique a sua rede ou escolha outro adaptador de rede.");
    AddText(
        "lErrorDisk", &lErrorDisk,
        "Unable to access disk to write files, copy and run the program in another folder that has write permition.",
        "Não foi possivel acessar o disco para gravar arquivos, copie e execute o programa em outra pasta que tenha "
        "permissão de escrita.");
    AddText("lErrorFirmwareFile", &lErrorFirmwareFile, "Firmware file with problems, restart.",
            "Arquivo de firmware com problemas, reinicie.");
    AddText("lInfoNoFirmwareFiles", &lInfoNoFirmwareFiles,
            "INFO: No local firmware file, start search on Korvane's webiste.",
            "INFO: Nenhum arquivo de firmware local, iniciar busca no site da Korvane.");
    AddText("lRemovedTimeout", &lRemovedTimeout, "Interface removed from list by TIMEOUT, restart and try again.",
            "Interface removida da lista por TIMEOUT, reinicie e tente novamente.");
    // The same in both languages, so this row can show a missing or misspelt text but not which
    // table was loaded.
    AddText("lOk", &lOk, "OK", "OK");
    AddText("lCancel", &lCancel, "Cancel", "Cancelar");
    AddText("lUploadingDontTurnOff", &lUploadingDontTurnOff, "Updating firmware. Do not turn off the interface.",
            "Atualizando firmware. Não desligue a interface.");
    AddText("lNewFirmware", &lNewFirmware, "New firmware:", "Novo firmware:");
    AddText("lStartUpload", &lStartUpload, "Start update", "Iniciar atualização");
    AddText("lFilesFound", &lFilesFound, "firmware file(s) found", "arquivo(s) de firmware encontrados");
    AddText("lSearchingFilesFor", &lSearchingFilesFor, "Searching file list for ", "Buscando lista de arquivos para ");
    AddText("lWaitingInterface", &lWaitingInterface, "Waiting interface response...",
            "Aguardando resposta da interface...");
    AddText("lDoingDownload", &lDoingDownload, "Downloading from", "Fazendo download de");
    AddText("lDownloadEnded", &lDownloadEnded,
            "Downloads completed, total downloaded firmwares:", "Downloads finalizados, total de fimwares baixados:");
    AddText("lNetworks", &lNetworks, "Select the network adapter that will be used to update the firmware:",
            "Selecione o adaptador de rede que será usado para atualizar o firmware:");
    AddText("lNetworkAdapterChanged", &lNetworkAdapterChanged,
            "Selected network adapter:", "Adaptador de rede selecionado:");
    AddText("lNewDeviceFound", &lNewDeviceFound, "New interface found:", "Nova interface encontrada:");
    AddText("lUploading", &lUploading, "Uploading new firmware...", "Enviando novo firmware...");
    AddText("lUploadingSuccess", &lUploadingSuccess, "Firmware uploaded successfully.",
            "Firmware enviado com sucesso.");
    AddText("lCanceledByUser", &lCanceledByUser, "Operation canceled..", "Operação cancelada.");
    AddText("lIP30Warining", &lIP30Warining, kEnIP30.c_str(), kPtIP30.c_str());
    AddText("lIPReset", &lIPReset, "CHANGE THE IP OF ALL INTERFACES IN THE NETWORK TO 192.168.0.30 / 255.255.255.0",
            "ALTERAR O IP DE TODAS AS INTERFACES NA REDE PARA 192.168.0.30 / 255.255.255.0");
    AddText("lNoFirmwareDirectory", &lNoFirmwareDirectory, "Firmware folder not found. Restart the program.",
            "Pasta firmware não foi encontrada. Reinicie o programa.");
    AddText("lErrorFileInUse", &lErrorFileInUse, "ERROR: File in use.",
            "ERRO: Arquivo em uso. Não foi possivel atualizar.");
    AddText("lErrorFirmwareLineTooLong", &lErrorFirmwareLineTooLong,
            "ERROR: firmware file refused, a line is longer than 483 characters:",
            "ERRO: arquivo de firmware recusado, uma linha tem mais de 483 caracteres:");
    AddText("lUnsupportedModel", &lUnsupportedModel,
            "Interface of an unsupported model ignored:", "Interface de modelo não suportado ignorada:");
    AddText("lFirmwareFolderOfUser", &lFirmwareFolderOfUser,
            "Firmware folder (in your user data folder):", "Pasta de firmware (na sua pasta de dados de usuário):");
    AddText("lErrorFirmwareFileChanged", &lErrorFirmwareFileChanged,
            "ERROR: the firmware file changed during the upload, the interface was released without the new "
            "firmware:",
            "ERRO: o arquivo de firmware mudou durante o envio, a interface foi liberada sem o novo firmware:");
    AddText("lErrorFirmwareLineNotSent", &lErrorFirmwareLineNotSent,
            "ERROR: a line of the firmware file could not be sent, the interface was released without the new "
            "firmware:",
            "ERRO: uma linha do arquivo de firmware não pôde ser enviada, a interface foi liberada sem o novo "
            "firmware:");
    // Ends in the colon because the number is joined on when the line is logged, as in "Limit: 3".
    AddText("lInterfaceLimitReached", &lInterfaceLimitReached,
            "Interface limit reached, new interfaces are ignored until one leaves the list. Limit:",
            "Limite de interfaces atingido, novas interfaces são ignoradas até que uma saia da lista. Limite:");
    AddText("lUnsupportedModelLimitReached", &lUnsupportedModelLimitReached,
            "Too many interfaces of unsupported models, the next ones are ignored without a log line. Limit:",
            "Interfaces de modelos não suportados demais, as próximas são ignoradas sem linha de log. Limite:");
    AddText("lHttpBadAddress", &lHttpBadAddress, "not an http address", "não é um endereço http");
    AddText("lHttpNoConnection", &lHttpNoConnection, "no connection", "sem conexão");
    AddText("lHttpTimeout", &lHttpTimeout, "no answer in time", "sem resposta a tempo");
    AddText("lHttpDeadline", &lHttpDeadline, "not complete within the time allowed",
            "não concluído no tempo permitido");
    AddText("lHttpStatus", &lHttpStatus, "error status from the server", "status de erro do servidor");
    AddText("lHttpRedirect", &lHttpRedirect, "redirect not followed", "redirecionamento não seguido");
    AddText("lHttpCutOff", &lHttpCutOff, "transfer cut off", "transferência interrompida");
    AddText("lHttpTooLarge", &lHttpTooLarge,
            "larger than allowed, limit in bytes:", "maior que o permitido, limite em bytes:");
    return rows;
}

// The row list is gone when this returns, but the pointers stay good because they lead to the
// globals and not into the rows.
std::vector<std::string*> Variables()
{
    std::vector<std::string*> out;
    for (const TTextRow& row : Texts()) {
        out.push_back(row.variable);
    }
    return out;
}

// What the store holds under "lang" before a load: no entry, a text, or an entry that is not a
// text. The rows carry it as an int, which Qt Test can fetch without the type being registered.
enum TStored {
    Absent,
    Text,
    NotText
};
} // namespace

class TestLanguage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyBeforeLoading();
    void tables_data();
    void tables();
    void composedTextsQuoteTheirOwnTable();
    void loadLanguage_data();
    void loadLanguage();
    void changeLanguageStoresTheChoice();
    void failedWriteKeepsTheSwitch();
};

// Qt Test runs the slots in the order of their declaration, which is why this one is declared
// first: after any load the strings would be filled for the rest of the run.
void TestLanguage::emptyBeforeLoading()
{
    const auto variables = Variables();
    // A row lost from Texts() would otherwise go unnoticed, as nothing else here knows how many
    // there are. Whoever adds a text there raises this number too.
    QCOMPARE(variables.size(), std::size_t(49));
    for (const std::string* v : variables) {
        QVERIFY(v->empty());
    }
}

// Makes two rows for each text, 98 in all, named after the language and the variable, for example
// "en lOk" and "pt-br lOk", so that a failure names the text at fault.
void TestLanguage::tables_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("expected");
    const auto rows = Texts();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        // The expected text is kept as bytes, so accented letters are compared as they are
        // encoded, with no conversion in between.
        QTest::addRow("en %s", rows[i].name) << true << i << QByteArray(rows[i].en);
        QTest::addRow("pt-br %s", rows[i].name) << false << i << QByteArray(rows[i].pt);
    }
}

void TestLanguage::tables()
{
    QFETCH(bool, english);
    QFETCH(int, index);
    QFETCH(QByteArray, expected);
    // Load the other table first: a load replaces every text.
    if (english) {
        SetPortugues();
        SetEnglish();
    } else {
        SetEnglish();
        SetPortugues();
    }
    // Looks the variable up after both loads, and at() throws if the index does not fit the list.
    const std::string& value = *Texts().at(static_cast<std::size_t>(index)).variable;
    // A text that the second load left out would still be in the other language here and differ,
    // except for lOk.
    QCOMPARE(QByteArray::fromStdString(value), expected);
}

// The longer message names a button, so it must use the label of its own language. Both languages
// are loaded in turn, which would also show a message that was put together once and not again
// after a switch.
void TestLanguage::composedTextsQuoteTheirOwnTable()
{
    SetEnglish();
    QVERIFY(lErrorNoFirmwareForThisDeviceLog.find("\"Search firmwares from Korvane's website\"") != std::string::npos);
    // The address follows the word directly, and the check holds the text to exactly that.
    QVERIFY(lIP30Warining.find("changed to192.168.0.30") != std::string::npos);
    SetPortugues();
    QVERIFY(lErrorNoFirmwareForThisDeviceLog.find("\"Buscar firmwares do site da Korvane\"") != std::string::npos);
    QVERIFY(lIP30Warining.find("alterado para192.168.0.30") != std::string::npos);
    // rfind with position 0 can match at the very start and nowhere else, so the result is 0 or
    // npos. Together the two lines hold the difference between "Não" and "não".
    QCOMPARE(lErrorNoFirmwareForThisDeviceLog.rfind("ERRO: Não foi", 0), std::size_t(0));
    QCOMPARE(lErrorNoFirmwareForThisDevice.rfind("ERRO: não foi", 0), std::size_t(0));
}

// English comes from the exact two letters "en" and from nothing else. Any other content, and no
// content, ends in Portuguese, which makes it the default for a first run.
void TestLanguage::loadLanguage_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("english");
    QTest::newRow("absent") << int(Absent) << QByteArray() << false;
    QTest::newRow("en") << int(Text) << QByteArray("en") << true;
    // Case counts: "EN" and "En" are not taken for "en".
    QTest::newRow("EN") << int(Text) << QByteArray("EN") << false;
    QTest::newRow("En") << int(Text) << QByteArray("En") << false;
    QTest::newRow("en-US") << int(Text) << QByteArray("en-US") << false;
    // Nothing is trimmed from the stored value, so one space at the end is enough to make it
    // unknown.
    QTest::newRow("en with a space") << int(Text) << QByteArray("en ") << false;
    QTest::newRow("pt-br") << int(Text) << QByteArray("pt-br") << false;
    // Unlike "absent", there is an entry here, and it is empty.
    QTest::newRow("empty text") << int(Text) << QByteArray("") << false;
    QTest::newRow("other text") << int(Text) << QByteArray("fr") << false;
    // The value is "en" on purpose: read as a text it would give English, so Portuguese can only
    // come from its not being a text.
    QTest::newRow("not a text value") << int(NotText) << QByteArray("en") << false;
}

void TestLanguage::loadLanguage()
{
    QFETCH(int, stored);
    QFETCH(QByteArray, value);
    QFETCH(bool, english);
    TFakeSettingsStore store;
    // A value that is not a text gets its entry here too, and the mark below is what sets it
    // apart.
    if (stored != Absent) {
        store.texts["lang"] = value.toStdString();
    }
    if (stored == NotText) {
        store.nonText.insert("lang");
    }
    // Start from the other language so that the load shows.
    if (english) {
        SetPortugues();
    } else {
        SetEnglish();
    }
    LoadLanguage(store);
    // Checks the language code and two ordinary texts, so that a load which set the code without
    // the texts, or the reverse, would fail.
    QCOMPARE(lastLanguage, english ? std::string("en") : std::string("pt-br"));
    QCOMPARE(lCancel, english ? std::string("Cancel") : std::string("Cancelar"));
    QCOMPARE(lbtDownloadFirmwares, english ? std::string("Search firmwares from Korvane's website")
                                           : std::string("Buscar firmwares do site da Korvane"));
    // Loading must not write, not even to put the default in place of a missing or unknown value.
    QVERIFY(store.writes.empty());
}

// Follows the choice through two runs of the program. ChangeLanguage takes no target: it switches
// to the other language, so the calls give en, pt-br and en again.
void TestLanguage::changeLanguageStoresTheChoice()
{
    TFakeSettingsStore store;
    LoadLanguage(store);
    QCOMPARE(lastLanguage, std::string("pt-br"));

    ChangeLanguage(store);
    QCOMPARE(lastLanguage, std::string("en"));
    QCOMPARE(lStartUpload, std::string("Start update"));
    QCOMPARE(store.texts.at("lang"), std::string("en"));

    ChangeLanguage(store);
    QCOMPARE(lastLanguage, std::string("pt-br"));
    QCOMPARE(lStartUpload, std::string("Iniciar atualização"));
    QCOMPARE(store.texts.at("lang"), std::string("pt-br"));
    using TWrite = std::pair<std::string, std::string>;
    // One write for each change, in order, and none from the load at the start.
    QCOMPARE(store.writes, std::vector<TWrite>({{"lang", "en"}, {"lang", "pt-br"}}));

    // The next run loads what was stored.
    ChangeLanguage(store);
    // Changes the globals and not the store, as a new start of the program would find them. The
    // "en" checked below can then come from nothing but the stored value.
    SetPortugues();
    LoadLanguage(store);
    QCOMPARE(lastLanguage, std::string("en"));

    // A value stored as something else than text is replaced by a text.
    TFakeSettingsStore odd;
    // The load finds no text and gives Portuguese, so the change after it goes to English. The
    // letters are "en" before and after, and what the last check can see is that the entry now
    // reads as a text.
    odd.texts["lang"] = "en";
    odd.nonText.insert("lang");
    LoadLanguage(odd);
    ChangeLanguage(odd);
    QCOMPARE(odd.ReadText("lang"), std::optional<std::string>("en"));
}

// A store that cannot be written costs the user the memory of the choice, not the switch itself:
// the texts change all the same, and no exception may leave ChangeLanguage.
void TestLanguage::failedWriteKeepsTheSwitch()
{
    TFakeSettingsStore store;
    store.failWrites = true;
    LoadLanguage(store);
    ChangeLanguage(store);
    QCOMPARE(lastLanguage, std::string("en"));
    QCOMPARE(lUploadingSuccess, std::string("Firmware uploaded successfully."));
    // The fake store counts the attempt even though it failed, while its texts stay empty. This
    // shows that the write was tried and not skipped.
    QCOMPARE(store.writes.size(), std::size_t(1));
    QVERIFY(store.texts.empty());
    // The way back starts from the language in memory, since the store still holds nothing to go
    // by.
    ChangeLanguage(store);
    QCOMPARE(lastLanguage, std::string("pt-br"));
    QCOMPARE(lUploadingSuccess, std::string("Firmware enviado com sucesso."));
}

QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
