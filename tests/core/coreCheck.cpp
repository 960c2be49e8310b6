// coreCheck: runs the standard C++ core (texts, link, store) through its
// paces without Qt and without the network, and prints what it got: the
// language texts, the model table, every kind of datagram the host builds,
// the header test of a reply, the web server's addresses, a name list, the
// firmware catalogue of a folder it fills itself and a firmware file read
// back line by line. The same program is built for Linux and, with
// MinGW-w64, for Windows; both must print the same (line ends aside).
//
//   coreCheck [FOLDER]
//
// FOLDER (default "coreCheck-work" in the current folder) is emptied and
// used for the files. Exit status 0 when every result is the expected one,
// 1 (after the report) otherwise.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "link/bufferHelper.h"
#include "link/defines.h"
#include "link/firmwareFile.h"
#include "link/logMain.h"
#include "store/firmwareManager.h"
#include "store/nameList.h"
#include "store/safeFile.h"
#include "store/serverAddress.h"
#include "texts/language.h"

namespace fs = std::filesystem;

namespace {

// Raised by Expect and by the exception handler in main; it decides the last line printed and the
// exit status.
int Failures = 0;

void Say(const std::string& line)
{
    // The text is passed as an argument, not as the format, because lines contain percent signs
    // such as "70%" and "%20".
    std::printf("%s\n", line.c_str());
}

// A failed check is counted and reported, and the run goes on, so one run can show several
// failures.
void Expect(bool condition, const std::string& what)
{
    if (!condition) {
        ++Failures;
        Say("FAILED: " + what);
    }
}

std::string Hex(const TIdBytes& bytes, std::size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Stops at the end of bytes even when count is larger, so a wrong size from DatagramSize
    // cannot read past the buffer.
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// Prints the bytes DatagramSize counts, not the whole buffer, which is larger for most commands
// built here.
void SayDatagram(const std::string& name, const TIdBytes& buffer)
{
    const std::size_t size = DatagramSize(buffer);
    Say(name + " (" + std::to_string(size) + " bytes): " + Hex(buffer, size));
}

// The comma list with its items sorted: the catalogue gives them in the
// order the file system lists the folder, which differs between systems.
std::string Sorted(const std::string& commaList)
{
    std::vector<std::string> items;
    std::stringstream in(commaList);
    std::string item;
    while (std::getline(in, item, ',')) {
        items.push_back(item);
    }
    std::sort(items.begin(), items.end());
    std::string out;
    for (const std::string& each : items) {
        out += (out.empty() ? "" : ",") + each;
    }
    return out;
}

// Switches the global texts to each language in turn and ends in English, so that later stages run
// with English texts.
void Texts()
{
    SetEnglish();
    Say("texts " + lastLanguage + ": " + lbtDownloadFirmwares + " | " + lStartUpload + " | " + lNoFirmwareDirectory);
    SetPortugues();
    Say("texts " + lastLanguage + ": " + lbtDownloadFirmwares + " | " + lStartUpload + " | " + lNoFirmwareDirectory);
    SetEnglish();
}

void Models()
{
    for (std::size_t i = 0; i < KorvaneDeviceArray.size(); ++i) {
        const TKorvaneDeviceTypeRec& row = KorvaneDeviceArray[i];
        Say("model " + std::to_string(i) + ": " + row.Description + ", files " + row.Filename + "*, folder " +
            row.Server);
    }
    // Checks the edge of the model table: 1 is a known model and 2 is not.
    Expect(IsKnownModel(1) && !IsKnownModel(2), "IsKnownModel");
}

void Datagrams()
{
    const TIdBytes id = {0x4D, 0x1A, 0x00, 0x01};

    // This buffer is exactly the header and one payload byte, built by hand with PutHeader instead
    // of PutCommand. The zero fill supplies the fields not set below.
    TIdBytes ping(kHeaderLength + 1, 0);
    PutHeader(ping);
    ping[kOpcodeOffset] = opPing;
    // The first length byte stays 0 from the fill; the second gives the one payload byte.
    ping[kPayloadLengthOffset + 1] = 1;
    SayDatagram("opPing", ping);
    ping[kHeaderLength] = kResetIPFlag;
    SayDatagram("opPing with the IP reset flag", ping);

    // One full-size buffer is reused for the host's commands from here on, so each PutCommand or
    // FillWithHEXData call writes over the datagram before it.
    TIdBytes buffer(kSendBufferSize, 0);
    PutCommand(buffer, id, opLock, 0);
    SayDatagram("opLock", buffer);
    PutCommand(buffer, id, opUnlock, 0);
    SayDatagram("opUnlock", buffer);

    FillWithHEXData(buffer, ":100000000C9434000C9446000C9446000C944600BE\r", id);
    SayDatagram("opFirmwareLine", buffer);
    // The line limit is tried from both sides: one byte more than kMaxLineLength has to throw
    // std::out_of_range, and a line of exactly that length has to be accepted further down. An
    // exception of another type would end up in main.
    bool refused = false;
    try {
        FillWithHEXData(buffer, std::string(kMaxLineLength + 1, 'x'), id);
    } catch (const std::out_of_range&) {
        refused = true;
    }
    Expect(refused, "a line of " + std::to_string(kMaxLineLength + 1) + " bytes is refused");
    FillWithHEXData(buffer, std::string(kMaxLineLength, 'x'), id);
    Say("longest opFirmwareLine: " + std::to_string(DatagramSize(buffer)) + " bytes");

    PutCommand(buffer, id, opLCDStatus, kLCDStatusLength);
    // The bar is 20 characters, with seven of ten marks for 70%. std::copy does not check lengths,
    // so a longer text could run past the payload announced above.
    const std::string bar = "[#######   ] 70%    ";
    std::copy(bar.begin(), bar.end(), buffer.begin() + kHeaderLength);
    SayDatagram("opLCDStatus", buffer);

    // The three payload bytes are the two version digits as ASCII characters, then the firmware
    // type of table row 0.
    PutCommand(buffer, id, opDoneAndUnlock, 3);
    buffer[kHeaderLength] = '1';
    buffer[kHeaderLength + 1] = '4';
    buffer[kHeaderLength + 2] = KorvaneDeviceArray[0].FirmwareType;
    SayDatagram("opDoneAndUnlock", buffer);

    // The reply must already have room for the header and four payload bytes. Three of them are
    // set below; the fourth is not.
    TIdBytes reply(kHeaderLength + 4, 0);
    PutCommand(reply, id, opPingReply, 4);
    reply[kHeaderLength] = 1;
    reply[kHeaderLength + 1] = '0';
    reply[kHeaderLength + 2] = '7';
    TDatagramHeader header;
    const bool accepted = ReadHeader(reply, header);
    Say("opPingReply read: " + std::string(accepted ? "accepted" : "refused") + ", ID " + IDText(header.ID) +
        ", opcode " + std::to_string(header.Opcode) + ", payload " + std::to_string(header.PayloadLength));
    Expect(accepted && IDText(header.ID) == "4D1A0001", "ReadHeader of an opPingReply");
    // One signature byte of the reply just accepted is changed, so the refusal can be put down to
    // that byte alone.
    reply[3] = 'X';
    Expect(!ReadHeader(reply, header), "ReadHeader refuses a wrong signature");
}

void Addresses()
{
    TFirmwareServer server;
    // The name has a space and a plus sign to show the encoding: it ends as
    // "miravotwo%2009%2B.zrn". The server has no replacement yet, so both addresses show the
    // built-in host.
    Say("server: " + server.ServerAddress(0) + " | " + server.FileAddress(1, "miravotwo 09+.zrn"));
    server.Set("http://198.51.100.20:8080");
    Say("server replaced: " + server.ServerAddress(1) + " | " + server.FileAddress(0, "miravoone_14.zrn"));
    bool refused = false;
    try {
        // Has to fail on the scheme. Set throws before it stores anything, so the replacement made
        // above would still be in use.
        server.Set("ftp://198.51.100.20");
    } catch (const std::invalid_argument&) {
        refused = true;
    }
    Expect(refused, "an ftp:// server is refused");
}

void NameList()
{
    // The body mixes line ends, a tab, spaces and a quoted name with a space inside, to try the
    // separators together. "../x.zrn" is there to be marked unsafe for its path separator.
    const std::vector<std::string> names =
        ReadNameList("miravoone_12.zrn\r\n\"miravotwo 09.zrn\" ../x.zrn\tmiravoone_14.zrn\n");
    std::string line;
    for (const std::string& name : names) {
        line += " [" + name + (IsSafeName(name) ? "" : " unsafe") +
                (BelongsToModel(name, KorvaneDeviceArray[0].Filename) ? " ONE" : "") +
                (BelongsToModel(name, KorvaneDeviceArray[1].Filename) ? " TWO" : "") + "]";
    }
    // These results are printed without an Expect, so a change here shows in the output and not in
    // the exit status.
    Say("name list:" + line);
}

// Takes the catalogue from a missing folder to a filled one and reads two files back. It sets the
// global FirmwarePath and the log sink for the calls in between, and puts the sink back and clears
// the path at the end.
void Catalogue(const fs::path& folder)
{
    FirmwarePath = (folder / "firmware").string();
    // The separator at the end is needed because file names are appended directly to FirmwarePath
    // below. The cast is for Windows, where preferred_separator is a wide character.
    FirmwarePath += static_cast<char>(fs::path::preferred_separator);
    std::vector<std::string> logged;
    // The sink refers to the local vector logged, so the previous one is put back before the
    // function returns.
    const TLogSink previous = SetLogMainSink([&logged](const std::string& line) { logged.push_back(line); });

    // Has to run before the firmware folder is created, because the case tried is a catalogue
    // without one.
    const int count = GetFirmwareFilesCount();
    Say("catalogue without a folder: " + std::to_string(count) +
        " files, log: " + (logged.empty() ? std::string("(none)") : logged.back()));
    fs::create_directories(folder / "firmware");

    // The two contents differ on purpose: one has CR LF line ends and a closing line end, two has
    // bare LF and none after its last line. Reading both back shows how the line reader treats
    // each form.
    const std::string one = ":020000040000FA\r\n:100000000C9434000C9446000C9446000C944600BE\r\n:00000001FF\r\n";
    const std::string two = ":020000040000FA\n:00000001FF";
    Expect(ReplaceFile(folder / "firmware" / "miravoone_12.zrn", one), "ReplaceFile writes a new file");
    // The extension in capitals has to be found as well; the count of three below depends on it.
    Expect(ReplaceFile(folder / "firmware" / "miravoone_14.ZRN", one), "ReplaceFile writes a second file");
    Expect(ReplaceFile(folder / "firmware" / "miravotwo_09.zrn", "old"), "ReplaceFile writes a third file");
    // Writes over the file made one line earlier, so the lines printed for it at the end should
    // come from two and not be "old".
    Expect(ReplaceFile(folder / "firmware" / "miravotwo_09.zrn", two), "ReplaceFile replaces a file");
    Expect(ReplaceFile(folder / "firmware" / "notes.txt", "not firmware"), "ReplaceFile writes a text file");

    std::size_t leftovers = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder / "firmware")) {
        // Looks for the ".part-" that TSafeFileWriter puts into its temporary names; one hit means
        // a write did not tidy up.
        leftovers += entry.path().filename().string().find(".part-") != std::string::npos ? 1 : 0;
    }
    Expect(leftovers == 0, "no temporary file is left behind");

    Say("catalogue: " + std::to_string(GetFirmwareFilesCount()) + " files; MIRAVO ONE " +
        Sorted(GetFirmwareCommaList(0)) + "; MIRAVO TWO " + Sorted(GetFirmwareCommaList(1)));
    const std::string found = GetFirmwareFilename(1, "09");
    // Just the file name is printed, since the full path differs between systems. Version 10 was
    // not written, so its lookup should give an empty path.
    Say("MIRAVO TWO 09 is " + (found.empty() ? std::string("missing") : fs::path(found).filename().string()) +
        "; MIRAVO ONE 10 is " + (GetFirmwareFilename(0, "10").empty() ? "missing" : "present"));
    // Three of the four files written count: versions 12 and 14 of the first model and 09 of the
    // second, but not notes.txt.
    Expect(GetFirmwareFilesCount() == 3, "three firmware files");

    for (const char* name : {"miravoone_12.zrn", "miravotwo_09.zrn"}) {
        TFirmwareFile file;
        file.Open(FirmwarePath + name);
        std::string lines;
        while (!file.AtEnd()) {
            // The angle brackets make stray spaces or line-end characters at the edges of a line
            // visible.
            lines += " <" + file.ReadLine() + ">";
        }
        Say(std::string(name) + ": " + std::to_string(file.LineCount()) + " lines:" + lines);
    }

    SetLogMainSink(previous);
    FirmwarePath.clear();
}

} // namespace

int main(int argc, char* argv[])
{
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("coreCheck-work");
    // One handler covers all the stages: an exception ends the run at that point and counts as one
    // failure, and the closing report still follows.
    try {
        std::error_code ec;
        // Gives the catalogue stage a start without files from an earlier run. The error code
        // overload does not throw for a failed removal.
        fs::remove_all(folder, ec);
        fs::create_directories(folder);
        Texts();
        Models();
        Datagrams();
        Addresses();
        NameList();
        Catalogue(folder);
        // Reached when no stage threw; after an exception the work folder stays on the disk. A
        // failure to remove it is not counted.
        fs::remove_all(folder, ec);
    } catch (const std::exception& e) {
        ++Failures;
        Say(std::string("FAILED with an exception: ") + e.what());
    }
    Say(Failures == 0 ? "coreCheck: every result as expected" : "coreCheck: " + std::to_string(Failures) + " failed");
    return Failures == 0 ? 0 : 1;
}
