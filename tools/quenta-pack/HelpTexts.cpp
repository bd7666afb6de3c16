/*
 * Holds the tool's version and the help texts it prints: the general overview, which is exported,
 * and one text per command, which callers reach only through CommandHelp's lookup by command name.
 * Every text is a raw string literal, so the backslashes of payload paths such as bin\Kalmtor.exe
 * and every line break print exactly as written here. A text ends at the first closing parenthesis
 * directly followed by a double quote, so none of them may contain that pair inside.
 */
#include "HelpTexts.h"

// QUENTA_PACK_VERSION is not defined in this file; the build must supply it as a string, or this
// line does not compile.
const char* const kToolVersion = QUENTA_PACK_VERSION;

// The usage block repeats each command's synopsis in short, and its exit codes 0, 1 and 2 are the
// ones the command texts below repeat. A change to one command's options or codes therefore
// touches both places.
const char* const kGeneralHelp = R"(quenta-pack - makes and checks Updater programs that carry their payload

Usage:
  quenta-pack build --stub <Updater.exe> --from <folder> --version <A.B.C.D> -o <out.exe> [options]
  quenta-pack plan <exe> [--json]
  quenta-pack list <exe> [--json]
  quenta-pack extract <exe> <folder> [--base <folder>]
  quenta-pack verify <exe> --against <folder> [--base <folder>] [--exclude <pattern>]... [--json]
  quenta-pack --version
  quenta-pack <command> --help

Commands:
  build    packs a release folder into the Updater stub, then prints the plan
  plan     prints what a packed Updater will do with its payload
  list     prints the version and every entry of a packed Updater
  extract  writes the entries of a packed Updater into a folder
  verify   checks a packed Updater's checksums and compares it with a folder

Every command takes:
  -q, --quiet    errors only: no progress, no summary, no warnings
  -v, --verbose  a line per entry
  -h, --help     what the command does, and its options
An option's value follows it as the next word ("--from release") or after an
equals sign ("--from=release"); "--" ends the options.

Messages go to standard error and results to standard output, both UTF-8 and
in English (the Updater's own texts, quoted, stay German). Paths inside a
payload are shown as the container holds them, with "\" separators.

Exit codes: 0 success; 1 refused, failed, or a difference found; 2 wrong usage.
The release folder, the plan and the limits: docs/release.md.
)";

namespace {

// Nothing in this file enforces the numbers this text promises: at most 300 files, names up to 99
// bytes in code page 1252, a patch only when it is at most 3/4 of its file, exit code 1642, and an
// image of 1073741824 bytes, which is 2^30 and so the stated 1 GiB. They must be kept in step with
// the behaviour by hand. The usage's continuation lines are indented with spaces so they stand
// under the first option.
const char* const kBuildHelp = R"(Usage: quenta-pack build --stub <Updater.exe> --from <folder> --version <A.B.C.D>
                         -o <out.exe> [--base <folder>] [--order <list>]
                         [--capacity <bytes>] [--exclude <pattern>]... [--strict]
                         [-q | -v]

Writes <out.exe>: the stub's bytes plus a ".payload" section holding every file
below <folder>, then prints the plan: what the Updater will do with them. The
folder is the installation folder's tree as the release leaves it:
bin\Kalmtor.exe, bin\Ostrel.exe, vcredist_x86.exe and the data folders.

  --stub <file>        the unpacked, unsigned Updater (build/win32/app/QuentaUpdate.exe)
  --from <folder>      the release folder; at most 300 files; empty folders are
                       not stored
  --version <A.B.C.D>  the release's version, written into the version resource
                       (four numbers from 0 to 65535); without it the file
                       version of <folder>'s bin\Kalmtor.exe, which the packer
                       names; without that the build is refused
  -o <file>            the Updater to write; its folder must exist, and it must be
                       neither the stub nor anywhere inside <folder>
  --order <list>       the order in which the Updater writes the files: a UTF-8
                       text file, one relative path a line ("/" or "\"), every
                       file exactly once; without it, ascending order of the
                       names' bytes in code page 1252
  --capacity <bytes>   the data size reserved in memory (default: the files' size)
  --exclude <pattern>  leaves out the files the pattern matches, matched against
                       the path with "\" separators, A-Z as a-z; "*" stands for
                       any characters, backslashes too, "?" for one; a pattern
                       that matches a folder leaves out all of it. Repeatable:
                       --exclude "*Thumbs.db" --exclude .git
  --base <folder>      makes a delta update from this older release's folder (the
                       same layout): files identical to the base's (letter case
                       aside) are left out, a changed file goes as a patch when
                       that is at most 3/4 of it, else whole, a new one whole.
                       Every patch is applied and compared before writing. The
                       base's version is its bin\Kalmtor.exe's; it must be older
                       than --version, which a delta needs. The Updater installs
                       it only over exactly that release (else exit code 1642).
                       Warns of base files missing from <folder> and of a delta
                       whose kind of update differs from the full one's. Only
                       the Linux build makes deltas.
  --strict             refuses the build when there is a warning

Refuses (exit 1, nothing written): a missing or empty folder; names the Updater
would refuse or Windows would write elsewhere (a device name such as CON,
CONOUT$ or aux.txt, a short-name form such as KALMTO~1.EXE, a folder named
like Kalmtor.exe or Ostrel.exe, a part ending in a dot or a blank,
: * ? " < > | and control characters), names longer than 99 bytes or outside
code page 1252, names that differ only in letter case: all of them in one run,
sorted; a release packed too high (a folder below the top holds
bin\Kalmtor.exe or bin\Ostrel.exe while the top has neither, whatever lies
beside it); no --version and no bin\Kalmtor.exe with a file version to read
it from; more than 300 files; an image of more than
1073741824 bytes (1 GiB) of address space: stub, container and capacity
together; an -o whose folder is missing, that is the stub, or that lies
inside <folder>.

Warns (standard error, a line each): a stub without a version resource (it
can carry no version); a full update without
bin\Kalmtor.exe, bin\Ostrel.exe or vcredist_x86.exe; every entry below one
top folder that holds bin\ but no bin\Kalmtor.exe (--from perhaps one level
too high); an entry holding
"KALMTOR.EXE" or "OSTREL.EXE" other than bin\Kalmtor.exe and bin\Ostrel.exe
(the Updater would stage it over the program); files no release means to ship
(Thumbs.db, desktop.ini, .DS_Store, ._*, ~$*, .git\, .svn\, .hg\, CVS\ ...).

A progress line is drawn while standard error is a terminal; -v names each
file as it is packed instead, -q prints errors only. The same inputs give the
same bytes, on Linux and on Windows.

Exit codes: 0 written; 1 refused or failed; 2 wrong usage.
)";

// The six key names listed for --json are the object's top-level members. The text also says build
// prints this same plan, so a change to the plan's wording or keys concerns both commands' help.
const char* const kPlanHelp = R"(Usage: quenta-pack plan <exe> [--json]

Prints what the Updater <exe> will do with its payload, decided from the entry
names as the Updater decides: the kind of update (full, catalogue, cad3,
cad4), the entries staged and renamed over bin\KALMTOR.EXE and
bin\OSTREL.EXE, the entries left out when "Dokumente" or "Fotoaufmass" cannot
be created, whether the DIN 18599 files are written, and the actions after the
copy. --json prints one object with "kind", "cad32bit", "staged",
"skippedWhenPresent", "din18599" and "afterCopy". build prints the same plan.

Exit codes: 0 printed; 1 the file cannot be read or its payload is broken;
2 wrong usage.
)";

// A null "crc32c" and a "checksumFormat" of 0 both describe a payload without a checksum record,
// and "kind" is stated to follow plan's decision.
const char* const kListHelp = R"(Usage: quenta-pack list <exe> [--json]

Prints the Updater's version, then index, size, offset in the data area and
name of every entry, and the total. --json prints the same as one object, with
each entry's stored CRC32C checksum ("crc32c", null without a checksum
record), the record's format ("checksumFormat", 0 without one) and the kind
of update ("kind", as plan decides it).

Exit codes: 0 printed; 1 the file cannot be read or its payload is broken;
2 wrong usage.
)";

// A patch is written in one of two ways: without --base as NAME.qpatch, and with --base as the
// file it gives, checked against its recorded CRC32C.
const char* const kExtractHelp = R"(Usage: quenta-pack extract <exe> <folder> [--base <folder>] [-q | -v]

Writes every entry of the Updater <exe> below <folder>, which must be missing
or empty; -v names each file as it is written. A delta update's patches are
written as NAME.qpatch, or, with --base and the base release's folder, as the
files they give (each checked against its recorded CRC32C). A progress line is drawn while
standard error is a terminal.

Exit codes: 0 written; 1 refused or failed; 2 wrong usage.
)";

// Among the command texts, only this one maps a found difference to exit code 1. A delta's patches
// are compared only by their recorded size and CRC32C, not byte for byte.
const char* const kVerifyHelp = R"(Usage: quenta-pack verify <exe> --against <folder> [--base <folder>]
                          [--exclude <pattern>]... [--json] [-q | -v]

Checks the PE checksum, the container's checksums (the header's and every
entry's, as the Updater checks them before it writes), and that the container
holds exactly the files of <folder>, byte for byte. --exclude leaves files of
<folder> out as build does. Every difference is reported on standard error, a
line each; --json prints the result as one object on standard output instead
("verified", "count", "total" and "differences", each with "kind", "name" and
"text"). -v names each entry found identical. For a delta update a patch is
compared by its recorded result (size and CRC32C), and the files it does not
carry only with --base: they must be the base release's. A progress line is drawn while
standard error is a terminal.

Exit codes: 0 identical; 1 a difference, or the check failed; 2 wrong usage.
)";

}  // namespace

// Names are matched exactly and with letter case, so "Build", an empty name or any unknown word
// gives nullptr, the sign HelpTexts.h documents for a name that is no command. Each returned
// pointer points to a string literal, so it stays valid for the whole run and must not be freed.
const char* CommandHelp(std::string_view command) {
  if (command == "build") return kBuildHelp;
  if (command == "plan") return kPlanHelp;
  if (command == "list") return kListHelp;
  if (command == "extract") return kExtractHelp;
  if (command == "verify") return kVerifyHelp;
  return nullptr;
}
