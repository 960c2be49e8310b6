// zornflash-cli's command line: what it accepts, and the exit code and the
// one-line message of each mistake. The options it shares with the window:
// tst_commonOptions.

#include <string>
#include <vector>

#include <QtTest>

#include "app/cliArguments.h"

namespace {

// Builds the argument list the way a shell would for plain words, but without quoting: a value
// holding a space can't be written in a row's line. The program name is not part of the list; the
// first word is already the first argument.
std::vector<std::string> Words(const QString& line)
{
    std::vector<std::string> words;
    // Skipping empty parts matters for an empty line: it gives a list of no arguments, where a
    // plain split would give one empty argument.
    for (const QString& w : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // toStdString() encodes as UTF-8, so a non-ASCII character becomes several bytes. "ç7" is
        // two characters here but reaches the parser as three bytes.
        words.push_back(w.toStdString());
    }
    return words;
}

const std::vector<std::string> kLocal = {"127.0.0.1", "198.51.100.1", "192.168.0.10"};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data, so the pairs must keep their names in step. Three exit codes tell the outcomes
// apart: 2 for a mistake, 0 when help or the version was asked for, and -1 when the arguments are
// good and the command can go ahead.
class TestCliArguments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a command line with text that its error must contain. Some messages are given
    // only in part, so a row can pin the wording that matters to it and leave the rest free.
    void mistakes_data()
    {
        // The column names and types must match the QFETCH calls in mistakes(), which look them up
        // by name at run time.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing") << QString() << QStringLiteral("no command given");
        QTest::newRow("unknown command") << QStringLiteral("flash") << QStringLiteral("unknown command 'flash'");
        QTest::newRow("unknown option") << QStringLiteral("discover --fast") << QStringLiteral("unknown option --fast");
        QTest::newRow("option of another command")
            << QStringLiteral("discover --yes") << QStringLiteral("--yes is not an option of discover");
        // Place matters for a command's own options: --adapter is valid for discover, yet refused
        // ahead of it. The shared options and --quiet are accepted there, as rows of
        // accepted_data() show.
        QTest::newRow("command option before the command")
            << QStringLiteral("--adapter 198.51.100.1 discover") << QStringLiteral("--adapter belongs after a command");
        // The option is the last word, so there is nothing left to take as its value.
        QTest::newRow("value missing") << QStringLiteral("update --ip") << QStringLiteral("--ip needs a value");
        QTest::newRow("ip of three parts")
            << QStringLiteral("update --ip 198.51.100") << QStringLiteral("--ip 198.51.100: not an IPv4 address");
        // 256 is the first number that doesn't fit in one part of an address, which ends at 255.
        QTest::newRow("ip part above 255")
            << QStringLiteral("update --ip 198.51.100.256") << QStringLiteral("not an IPv4 address");
        QTest::newRow("ip with a name") << QStringLiteral("update --ip host.local")
                                        << QStringLiteral("not an IPv4 address");
        // Common number parsers read "+1" as 1, so converting the parts and checking their range
        // would let this through. Only digits may count.
        QTest::newRow("ip with a sign") << QStringLiteral("update --ip 198.51.100.+1")
                                        << QStringLiteral("not an IPv4 address");
        QTest::newRow("id of 7 digits") << QStringLiteral("update --id 4D1A000")
                                        << QStringLiteral("--id 4D1A000: not an interface ID");
        // Eight characters long, so a check of the length alone would accept it; the final G is
        // what makes it wrong.
        QTest::newRow("id not hexadecimal")
            << QStringLiteral("update --id 4D1A000G") << QStringLiteral("not an interface ID (8 hexadecimal digits");
        QTest::newRow("version of three characters")
            << QStringLiteral("update --all-outdated --version 123")
            << QStringLiteral("--version 123: a firmware version has two characters");
        QTest::newRow("version of one character")
            << QStringLiteral("update --all-outdated --version 1") << QStringLiteral("two characters");
        // The three ways to choose interfaces can't be mixed. Repeating one of them is fine: two
        // --ip options are accepted together in accepted_data().
        QTest::newRow("all-outdated with ip") << QStringLiteral("update --all-outdated --ip 198.51.100.21")
                                              << QStringLiteral("--all-outdated, --ip and --id exclude each other");
        QTest::newRow("ip with id") << QStringLiteral("update --ip 198.51.100.21 --id 4D1A0001")
                                    << QStringLiteral("exclude each other");
        QTest::newRow("update without a choice")
            << QStringLiteral("update") << QStringLiteral("update needs --all-outdated, --ip IP or --id ID");
        // A well-formed address that is missing from kLocal, so the refusal comes from the
        // comparison with the machine's adapters and not from the address format.
        QTest::newRow("adapter the machine does not have")
            << QStringLiteral("discover --adapter 203.0.113.9")
            << QStringLiteral("--adapter 203.0.113.9: this machine has no network adapter with that address");
        QTest::newRow("adapter not an address")
            << QStringLiteral("discover --adapter eth0") << QStringLiteral("--adapter eth0: not an IPv4 address");
        QTest::newRow("seconds zero") << QStringLiteral("discover --seconds 0")
                                      << QStringLiteral("--seconds 0: a whole number of seconds from 1 to 3600");
        // A parser that stops at the first character it can't use would read this as 2. The whole
        // word has to be a number.
        QTest::newRow("seconds not a number")
            << QStringLiteral("discover --seconds 2.5") << QStringLiteral("a whole number of seconds");
        QTest::newRow("language") << QStringLiteral("discover --lang de")
                                  << QStringLiteral("--lang de: the language is en or pt-br");
        // Without --yes the command is refused, and the message spells out the effect on the
        // network, so the user learns what is being confirmed.
        QTest::newRow("reset without yes")
            << QStringLiteral("reset-ip")
            << QStringLiteral("reset-ip makes every interface on the network take the "
                              "address 192.168.0.30 / 255.255.255.0; add --yes to do it");
        QTest::newRow("json where it means nothing")
            << QStringLiteral("download --json") << QStringLiteral("--json is not an option of download");
        // The --name=value form is valid for options that take a value, such as --seconds=5. A
        // flag given one is reported as such, not as an unknown option.
        QTest::newRow("flag with a value")
            << QStringLiteral("update --all-outdated=yes") << QStringLiteral("--all-outdated takes no value");
        QTest::newRow("second command") << QStringLiteral("discover update")
                                        << QStringLiteral("unexpected argument 'update'");
        // --allow-older needs interfaces named by hand; accepted_data() has it working with --ip
        // and with --id.
        QTest::newRow("older allowed for every outdated interface")
            << QStringLiteral("update --all-outdated --allow-older")
            << QStringLiteral("--allow-older goes with --ip or --id: --all-outdated never sends an older version");
        QTest::newRow("older allowed outside update")
            << QStringLiteral("discover --allow-older") << QStringLiteral("--allow-older is not an option of discover");
        QTest::newRow("quiet with a value")
            << QStringLiteral("doctor --quiet=yes") << QStringLiteral("--quiet takes no value");
        QTest::newRow("release discovers nothing")
            << QStringLiteral("release --seconds 3") << QStringLiteral("--seconds is not an option of release");
        QTest::newRow("release chooses nothing")
            << QStringLiteral("release --ip 198.51.100.21") << QStringLiteral("--ip is not an option of release");
        // A version an interface can report: two ASCII digits.
        QTest::newRow("version not of digits")
            << QStringLiteral("update --all-outdated --version ç7")
            << QStringLiteral("--version ç7: a firmware version has two characters, both digits from 0 to 9");
        QTest::newRow("version with a letter")
            << QStringLiteral("update --ip 198.51.100.21 --version 1a") << QStringLiteral("both digits from 0 to 9");
        // These are two characters that Unicode also classes as digits, so a test such as
        // QChar::isDigit() would accept them. Only ASCII 0 to 9 will do.
        QTest::newRow("version of full-width digits")
            << QStringLiteral("update --all-outdated --version １２") << QStringLiteral("both digits from 0 to 9");
        QTest::newRow("retries above ten") << QStringLiteral("update --all-outdated --retries 11")
                                           << QStringLiteral("--retries 11: a whole number from 0 to 10");
        // "-1" starts with a dash but is still taken as the value of --retries. The error is
        // therefore about the range, not about a missing value or an unknown option.
        QTest::newRow("retries negative")
            << QStringLiteral("watch --retries -1") << QStringLiteral("--retries -1: a whole number from 0 to 10");
        QTest::newRow("retries outside update and watch")
            << QStringLiteral("discover --retries 2") << QStringLiteral("--retries is not an option of discover");
        QTest::newRow("model unknown") << QStringLiteral("watch --model three")
                                       << QStringLiteral("--model three: not a model (one or two");
        QTest::newRow("model outside watch") << QStringLiteral("update --all-outdated --model one")
                                             << QStringLiteral("--model is not an option of update");
        // Zero is just below the lowest allowed value of 1. Unlike --retries, where 0 is valid, an
        // interval of no seconds is refused.
        QTest::newRow("count every zero")
            << QStringLiteral("watch --count-every 0")
            << QStringLiteral("--count-every 0: a whole number of seconds from 1 to 86400");
        QTest::newRow("watch discovers all the time")
            << QStringLiteral("watch --seconds 3") << QStringLiteral("--seconds is not an option of watch");
        QTest::newRow("watch chooses every outdated one")
            << QStringLiteral("watch --ip 198.51.100.21") << QStringLiteral("--ip is not an option of watch");
    }

    // Runs once per row of mistakes_data(). A failed check ends that row only, and the remaining
    // rows still run.
    void mistakes()
    {
        QFETCH(QString, line);
        QFETCH(QString, message);
        const TCliParse parse = ParseCliArguments(Words(line), kLocal);
        QCOMPARE(parse.ExitCode, 2);
        const QString output = QString::fromStdString(parse.Output);
        // The prefix names the program, and the last argument of QVERIFY2 prints the real output
        // when a check fails.
        QVERIFY2(output.startsWith(QStringLiteral("zornflash-cli: ")), qPrintable(output));
        QVERIFY2(output.contains(message), qPrintable(output));
        // Not even a trailing line break is allowed in the text.
        QVERIFY2(!output.contains(QLatin1Char('\n')), "one line");
    }

    // Each row gives a command line and what it must parse to. The detail column is a small
    // language of its own: words separated by spaces, either key=value or a bare flag, in whatever
    // order, which accepted() takes apart and checks against the parsed arguments.
    void accepted_data()
    {
        QTest::addColumn<QString>("line");
        // The enum values travel as int, which Qt Test can store and print without the enum types
        // being registered with Qt; accepted() casts the parsed values the same way.
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("selection");
        QTest::addColumn<QString>("detail");
        // No --seconds is given, so seconds=3 pins the default.
        QTest::newRow("discover") << QStringLiteral("discover") << int(TCliCommand::Discover)
                                  << int(TCliSelection::None) << QStringLiteral("seconds=3");
        QTest::newRow("discover json on an adapter")
            << QStringLiteral("discover --json --adapter 198.51.100.1 --seconds=5") << int(TCliCommand::Discover)
            << int(TCliSelection::None) << QStringLiteral("seconds=5 adapter=198.51.100.1 json");
        QTest::newRow("every address") << QStringLiteral("discover --adapter 0.0.0.0") << int(TCliCommand::Discover)
                                       << int(TCliSelection::None) << QStringLiteral("adapter=0.0.0.0");
        QTest::newRow("all outdated") << QStringLiteral("update --all-outdated") << int(TCliCommand::Update)
                                      << int(TCliSelection::AllOutdated) << QString();
        QTest::newRow("two ips and a version")
            << QStringLiteral("update --ip 198.51.100.21 --ip 198.51.100.22 --version 12") << int(TCliCommand::Update)
            << int(TCliSelection::ByIP) << QStringLiteral("ips=198.51.100.21,198.51.100.22 version=12");
        // IDs are brought to upper case on parsing: 4d1a00ff has to come out as 4D1A00FF.
        QTest::newRow("id in lower case") << QStringLiteral("update --id 4d1a00ff") << int(TCliCommand::Update)
                                          << int(TCliSelection::ByID) << QStringLiteral("ids=4D1A00FF");
        // The values pt-br and /tmp/fw come before the command and must be consumed by their
        // options; otherwise the first of them would be taken for the command.
        QTest::newRow("common options before the command")
            << QStringLiteral("--lang pt-br --firmware-dir /tmp/fw update --all-outdated") << int(TCliCommand::Update)
            << int(TCliSelection::AllOutdated) << QStringLiteral("lang=pt-br");
        QTest::newRow("reset") << QStringLiteral("reset-ip --yes --seconds 4") << int(TCliCommand::ResetIP)
                               << int(TCliSelection::None) << QStringLiteral("seconds=4");
        QTest::newRow("an older version allowed by IP")
            << QStringLiteral("update --ip 198.51.100.21 --ip 198.51.100.22 --version 10 --allow-older")
            << int(TCliCommand::Update) << int(TCliSelection::ByIP)
            << QStringLiteral("allow-older version=10 ips=198.51.100.21,198.51.100.22");
        QTest::newRow("an older version allowed by ID")
            << QStringLiteral("update --allow-older --id 4D1A0001") << int(TCliCommand::Update)
            << int(TCliSelection::ByID) << QStringLiteral("allow-older ids=4D1A0001");
        QTest::newRow("quiet before the command") << QStringLiteral("--quiet discover") << int(TCliCommand::Discover)
                                                  << int(TCliSelection::None) << QStringLiteral("quiet");
        QTest::newRow("quiet update") << QStringLiteral("update --all-outdated --quiet --json")
                                      << int(TCliCommand::Update) << int(TCliSelection::AllOutdated)
                                      << QStringLiteral("quiet json");
        QTest::newRow("quiet download") << QStringLiteral("download --quiet") << int(TCliCommand::Download)
                                        << int(TCliSelection::None) << QStringLiteral("quiet");
        QTest::newRow("release") << QStringLiteral("release") << int(TCliCommand::Release) << int(TCliSelection::None)
                                 << QString();
        QTest::newRow("release json on an adapter with the shared options")
            << QStringLiteral("release --json --adapter 198.51.100.1 --journal /tmp/j.csv --lang en")
            << int(TCliCommand::Release) << int(TCliSelection::None)
            << QStringLiteral("adapter=198.51.100.1 json lang=en");
        // Zero and, in the next row, ten are the two ends of the allowed range, both included; -1
        // and 11 are refused in mistakes_data().
        QTest::newRow("update without retries")
            << QStringLiteral("update --all-outdated --retries 0") << int(TCliCommand::Update)
            << int(TCliSelection::AllOutdated) << QStringLiteral("retries=0");
        QTest::newRow("update with the most retries")
            << QStringLiteral("update --id 4D1A0001 --retries=10") << int(TCliCommand::Update)
            << int(TCliSelection::ByID) << QStringLiteral("retries=10 ids=4D1A0001");
        // Pins the defaults of watch: two retries, a count every 300 seconds, and an empty model
        // list, which is what "models=" with nothing after it stands for.
        QTest::newRow("watch") << QStringLiteral("watch") << int(TCliCommand::Watch) << int(TCliSelection::None)
                               << QStringLiteral("retries=2 models= count=300");
        QTest::newRow("watch of one model, json, counting every 5 s")
            << QStringLiteral("watch --model one --json --count-every 5 --retries 3 --adapter 198.51.100.1")
            << int(TCliCommand::Watch) << int(TCliSelection::None)
            << QStringLiteral("models=0 json count=5 retries=3 adapter=198.51.100.1");
        // Three spellings name two models. miravo-two gives 1, miravoone gives 0, and TWO gives 1
        // again and is dropped, so the list is 1,0: the order of first mention, not sorted.
        QTest::newRow("watch of both models, each once")
            << QStringLiteral("watch --model miravo-two --model miravoone --model TWO --quiet")
            << int(TCliCommand::Watch) << int(TCliSelection::None) << QStringLiteral("models=1,0 quiet");
    }

    void accepted()
    {
        QFETCH(QString, line);
        QFETCH(int, command);
        QFETCH(int, selection);
        QFETCH(QString, detail);
        const TCliParse parse = ParseCliArguments(Words(line), kLocal);
        // Checked first, because the parsed arguments mean something only if parsing succeeded. On
        // failure the parser's own message is shown.
        QVERIFY2(parse.ExitCode == -1, parse.Output.c_str());
        const TCliArguments& a = parse.Args;
        QCOMPARE(int(a.Command), command);
        QCOMPARE(int(a.Selection), selection);
        // These two flags are compared in both directions: a row that leaves them out of its
        // detail also proves they stay off. Other details are checked only where a row names them.
        QCOMPARE(a.AllowOlder, detail.contains(QStringLiteral("allow-older")));
        QCOMPARE(a.Quiet, detail.contains(QStringLiteral("quiet")));
        // There is no final else, so a key without a branch is passed over; quiet and allow-older
        // depend on that, being checked above. A new key needs a branch of its own here to have an
        // effect.
        for (const QString& d : detail.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // The key is the text before the first equals sign and the value is all that follows
            // it: "seconds=5" gives "seconds" and "5". A bare word such as "json" is its own key
            // with an empty value.
            const QString key = d.section(QLatin1Char('='), 0, 0);
            const std::string value = d.section(QLatin1Char('='), 1).toStdString();
            if (key == QStringLiteral("seconds")) {
                QCOMPARE(std::to_string(a.Seconds), value);
            } else if (key == QStringLiteral("adapter")) {
                QCOMPARE(a.Adapter, value);
            } else if (key == QStringLiteral("json")) {
                QVERIFY(a.Json);
            } else if (key == QStringLiteral("version")) {
                QCOMPARE(a.Version, value);
            } else if (key == QStringLiteral("lang")) {
                QCOMPARE(a.Language, value);
            } else if (key == QStringLiteral("ips")) {
                // Joins the first two addresses, in the order given, to match the comma form of
                // the detail. A row using ips= must name two, since at(1) throws on a shorter
                // list.
                QCOMPARE(QString::fromStdString(a.IPs.at(0) + "," + a.IPs.at(1)), QString::fromStdString(value));
            } else if (key == QStringLiteral("ids")) {
                // Compares the whole list with a list of one, so an ids= detail holds a single ID
                // and an extra parsed one would fail the row.
                QCOMPARE(a.IDs, std::vector<std::string>{value});
            } else if (key == QStringLiteral("retries")) {
                QCOMPARE(std::to_string(a.Retries), value);
            } else if (key == QStringLiteral("count")) {
                QCOMPARE(std::to_string(a.CountEvery), value);
            } else if (key == QStringLiteral("models")) {
                std::string models;
                for (const std::uint8_t m : a.Models) {
                    // The comma goes before each number except the first, so {1, 0} becomes "1,0"
                    // and an empty list stays empty. std::to_string turns the byte into digits,
                    // where appending it directly would add a raw character.
                    models += (models.empty() ? "" : ",") + std::to_string(m);
                }
                QCOMPARE(models, value);
            }
        }
        // Covers the rows that say nothing about retries, including commands that don't take the
        // option at all.
        if (!detail.contains(QStringLiteral("retries="))) {
            QCOMPARE(a.Retries, kDefaultRetries); // two retries unless told otherwise
        }
    }

    // Tests the name lookup on its own, because a name with a space, or an empty one, can't be
    // passed through Words().
    void modelNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("model"); // -1: none
        QTest::newRow("one") << QStringLiteral("one") << 0;
        QTest::newRow("TWO") << QStringLiteral("TWO") << 1;
        // Case doesn't matter, and the two parts of the name may be joined by a space, a dash or
        // nothing, as this row and the next two show.
        QTest::newRow("the model's name") << QStringLiteral("MIRAVO ONE") << 0;
        QTest::newRow("with a dash") << QStringLiteral("miravo-two") << 1;
        QTest::newRow("the files' prefix") << QStringLiteral("miravoone") << 0;
        // 0 is the number the first model maps to, but the user has to give a name, not that
        // number.
        QTest::newRow("a byte is no name") << QStringLiteral("0") << -1;
        QTest::newRow("the family alone") << QStringLiteral("miravo") << -1;
        QTest::newRow("empty") << QString() << -1;
        QTest::newRow("another model") << QStringLiteral("miravo three") << -1;
    }

    void modelNames()
    {
        QFETCH(QString, name);
        QFETCH(int, model);
        const std::optional<std::uint8_t> got = CliModel(name.toStdString());
        // The result is a byte, so it can't be negative and -1 is free to stand for "no such
        // model".
        QCOMPARE(got ? int(*got) : -1, model);
    }

    // For help rows, first holds the start of the expected usage text; for version rows it stays
    // empty and is not used.
    void helpAndVersion_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("version");
        QTest::addColumn<QString>("first");
        QTest::newRow("program help") << QStringLiteral("--help") << false
                                      << QStringLiteral("Usage: zornflash-cli COMMAND [OPTIONS]");
        QTest::newRow("update help") << QStringLiteral("update --help") << false
                                     << QStringLiteral("Usage: zornflash-cli update (--all-outdated");
        QTest::newRow("release help") << QStringLiteral("release --help") << false
                                      << QStringLiteral("Usage: zornflash-cli release [--adapter IP] [--json]");
        QTest::newRow("watch help") << QStringLiteral("watch --help") << false
                                    << QStringLiteral("Usage: zornflash-cli watch [--model MODEL ...]");
        // After watch, and likewise after discover or with no command, --version is a flag that
        // asks for the program's version. After update the same word takes a firmware version as
        // its value.
        QTest::newRow("version after watch") << QStringLiteral("watch --version") << true << QString();
        // Without --help this line is a mistake, as --yes is missing. Help has to be recognised
        // before that check for the exit code to be 0.
        QTest::newRow("help wins over a mistake elsewhere")
            << QStringLiteral("reset-ip --help") << false << QStringLiteral("Usage: zornflash-cli reset-ip --yes");
        QTest::newRow("version") << QStringLiteral("--version") << true << QString();
        QTest::newRow("version after discover") << QStringLiteral("discover --version") << true << QString();
    }

    void helpAndVersion()
    {
        QFETCH(QString, line);
        QFETCH(bool, version);
        QFETCH(QString, first);
        const TCliParse parse = ParseCliArguments(Words(line), kLocal);
        QCOMPARE(parse.ExitCode, 0);
        // Compared for help rows too, where it must be false, so a caller can tell the two kinds
        // of exit code 0 apart.
        QCOMPARE(parse.Args.ShowVersion, version);
        if (!version) {
            QVERIFY(QString::fromStdString(parse.Output).startsWith(first));
        }
    }
};

// Creates a QCoreApplication only, so the test runs without a display. The moc file is included
// after the class because Q_OBJECT is used in a source file rather than a header; its name must
// follow that of this file.
QTEST_GUILESS_MAIN(TestCliArguments)
#include "tst_cliArguments.moc"
