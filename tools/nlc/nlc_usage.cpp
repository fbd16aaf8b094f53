// The manual that --help prints; man/tarvelin-nlc.1.in says the same (nlc_manual_test).
#include "tools/nlc/nlc_cli.h"

namespace tarvelin::nlc {

const char kUsageText[] =
    R"text(NAME
    tarvelin-nlc - compile FidoNet nodelists into QNL_DAT.BBS for the Tarvelin door

SYNOPSIS
    tarvelin-nlc [-o OUTPUT] [-z ZONE] [-c COSTFILE] [--newest] [--internet] [--drop-down]
                 [--max-size MIB] [--skip-missing] [-q] NODELIST... [NODEDIFF...]
    tarvelin-nlc --apply-diff OLD DIFF -o NEW [--max-size MIB] [-q]
    tarvelin-nlc --help | --version

DESCRIPTION
    Reads FidoNet text nodelists (NODELIST.nnn, daily and weekly segments, othernet lists,
    point lists) and writes QNL_DAT.BBS, the file of 125-byte records that the door searches.
    Several inputs are compiled one after the other into one file, records in the order of
    the input. An input may be a ZIP archive (NODELIST.Znn; 7-Zip and RAR work too): every
    nodelist inside it is compiled, and members that are no nodelist (FILE_ID.DIZ, READ.ME)
    are skipped with a note. Archives are recognised by their contents, not their names.

    Line ends may be CR LF, LF or CR; a Ctrl-Z ends the data. Lines starting with ";" are
    comments. A data line has the fields keyword, number, name, location, sysop, phone, baud
    and optional flags; underscores in the name and location stand for spaces.

    Each system gets: the zone of the last Zone line; the net of the last Region or Host line
    (a Zone line itself is listed as zone:zone/0); the node number of its line (0 on Zone,
    Region and Host lines); the name cut to 20 characters and the location to 40; the phone as
    written (also "-Unpublished-"), cut to 51 characters; the baud rate of field 7, every rate
    up to 65535 exactly (0 when it is not a number, 65535 for faster rates); the cost from the
    cost table, else 0. Control characters (below 32, and DEL) in the name, location and phone
    are replaced by "?", with a note for the line; characters from 128 up are kept. Pvt, Hold
    and Down systems are listed. Points are not: Point lines are skipped, and so is every line
    from a Boss line to the next Boss, Zone, Region or Host line. Zone and net start afresh in
    every input file.

    When the first line of a file ends in ":" and a decimal number, that number is checked
    against the CRC-16 of the rest of the file (from the start of the second line to the end,
    Ctrl-Z excluded, every line counted as ending in CR LF). A mismatch is warned about and the
    file is still compiled. Files whose first line gives no number (segments) are not checked.

NODEDIFFS
    A nodediff (NODEDIFF.nnn, or zipped as NODEDIFF.Znn or .Ann) makes this week's list from
    last week's. Its first line is the first line of the list it applies to; the rest are the
    commands Ann (add the nn lines that follow), Cnn (copy nn lines of the old list) and Dnn
    (delete nn lines of the old list). Given among the inputs, nodediffs are applied to the
    list whose first line they name, one after the other, and the newest list they make is
    compiled instead of the old one; the result's CRC must verify, or nothing is written.
    A nodediff that applies to no list given is reported and not used.

    --apply-diff writes the new text list instead: in distribution form, every line ending
    in CR LF and a Ctrl-Z after the last. It refuses, and leaves NEW as it was, when the
    nodediff's first line is not the old list's (both are named), a count runs past the end
    of the old list or of the nodediff, a line is no command, or the result's CRC does not
    verify. NEW may be a directory: the list is then written there as NAME.ddd, NAME being
    the old list's name before its "." and ddd the day number of the new list.

SEVERAL WEEKS
    Lists whose names are the same before the "." (NODELIST.346, NODELIST.Z53) are lists of
    the same network. Without --newest they are all compiled, with a warning naming them, as
    their systems would then be listed more than once. With --newest only the newest of each
    network is compiled: the one whose first line gives the latest date, the year from the
    date in that line and then the day number (so day 002 of 1998 is newer than day 346 of
    1997). A list made by nodediffs counts with the date of the newest list it makes.

    When the newest list of a network given is more than five weeks older than the run, one
    warning says so (also with -q): the lists have stopped coming, and callers search an ever
    older nodelist.

MESSAGES
    Every line that cannot be used (unknown keyword, fewer than 7 fields, a number that is not
    a decimal number from 0 to 32767, a system before any zone is known, a line longer than
    4096 characters) is reported on standard error as FILE:LINE: what is wrong, and skipped.
    Lines inside an archive are named ARCHIVE:ENTRY:LINE. Quoted text is cut to 60
    characters (a list's first line, which names it by its date, day number and CRC, to 160),
    and control characters in messages are shown as \xNN, so a nodelist cannot send commands
    to the terminal.

    An input that cannot be read (missing, unreadable, a directory, a broken or cut-short
    archive, an archive of more than 1000 members) is named with the reason, as
    "NODELIST.Z01: broken archive (...)", and nothing is written (exit status 1): the door's
    nodelist would lack a list. With --skip-missing it is named and the other inputs are
    compiled. With --newest as well, an input that exists and cannot be read is taken for the
    newest list of its network (the name before the ".") unless a file compiled of that
    network was modified after it, since its date is inside it: leaving it out is a failure.
    The other lists are compiled and written, the compile note names it, a last message says
    so (also with -q) and the exit status is 3. An input that does not exist at all (a
    pattern that matched nothing) is only named. The summary goes to standard output: for
    each list whether its CRC is ok, the systems written per zone, the lines skipped, and the
    Point lines and systems under Boss lines that are not listed.

    The output is written to a temporary file in the target's directory, flushed to disk and
    renamed over the target, so a door reading it meanwhile sees either the old file or the
    whole new one. Every file the compiler writes (the nodelist, its note, a list written by
    --apply-diff) is rw-r--r--, whatever the umask and the old file's mode: a compiled
    nodelist is public data, and the door's account must read it. An existing file keeps its
    owner and group where the compiler may set them (as root). When no system at all was
    compiled, or an input is refused, the old file is left as it was.

    Only a regular file is replaced: an output that is a device, a FIFO or a socket (or a link
    to one) is refused and left alone. A symbolic link in the place of a file written is
    followed only when it belongs to the account the compiler runs as or to root: a link of
    another account (planted in a directory others can write to) is refused, named with its
    owner, and nothing is written. Refused as well, before anything is written: an output that
    is one of the inputs (the same file, links followed), a note that would be an input or the
    output itself (-o OUT.SRC), and an output that is a text nodelist or an archive (-o
    NODELIST.* with the directory left out). The temporary file is removed when the run fails
    (a file size limit reached counts as a full disk) or is ended by SIGTERM, SIGHUP or
    SIGINT, and a later run removes those of a compiler killed outright. It is written in
    2 MiB pieces, so the file lies on disk in large runs.

COMPILE NOTE
    Beside the output the compiler writes a note of what it was compiled from: the output's
    name with the extension .SRC (QNL_DAT.SRC; .src when the name is in small letters), in the
    same way. It is a text of LF-ended lines; "#" starts a comment. The line
        compiled 2026-12-20T19:57:28Z
    gives when the compiler ran, in UTC, and one line per list compiled, in order,
        list 2026-345 12345 ok 2688 NODELIST.Z50:NODELIST.345
    gives the list's date from its first line as year and day number ("-" when it gives no
    day number; a day number without a year is taken in the year nearest the run), the CRC
    its first line states ("-" for none), what the check found (ok, mismatch, none), the
    systems written from it and its name as in the messages, to the end of the line. Each
    input left out by --skip-missing that exists gets a line
        skipped newest NODELIST.Z60
    ("newest" when it may be the newest list of its network, "other" when not) with its name
    to the end of the line. Other lines may be added by later versions and are to be ignored.
    tarvelin --check reads it.

OPTIONS
    -o, --output OUTPUT
        The file to write, or a directory to write QNL_DAT.BBS in (an existing file of that
        name in any letter case is replaced). Default: QNL_DAT.BBS in the current directory.
    -z, --zone ZONE
        The zone of systems listed before the first Zone line of a file, for segments that
        have none. Without it such systems are line errors.
    -c, --cost-table COSTFILE
        Costs by phone prefix. Each line is "PREFIX COST": a prefix of the phone as the
        nodelist writes it and a whole number from -32767 to 32767, separated by blanks.
        Blank lines and lines starting with ";" or "#" are ignored. The longest prefix that a
        system's phone starts with gives its cost; a phone that no prefix matches costs 0.
    --newest
        Compile only the newest list of each network (see SEVERAL WEEKS).
    --internet
        The choice for today's lists, where most systems are reached over the internet. A
        system whose phone is "-Unpublished-" or zeros only (000-000-000-000) gets its
        internet address as phone, when its flags give one (FTS-5001). The address comes from
        the first of these flags, in this order, that names a host (its own, else the one of
        the INA flag): IBN (binkp), ITN (telnet), IFC; a system with an INA flag and none of
        them gets the INA host. It is written as host, or host:port when the flag gives a
        port other than the protocol's default (24554, 23, 60179), in capitals (the door
        compares the phone with the caller's search text, which is in capitals), cut to 51
        characters. Systems with a phone number keep it.
    --drop-down
        Leave out systems listed as Down.
    --max-size MIB
        The largest text read, in MiB (default 256): a file or archive member (unpacked)
        larger than this, or a nodediff result, is refused and nothing is written.
    --apply-diff OLD DIFF
        Apply the nodediff DIFF to the list OLD and write the new list to -o NEW (see
        NODEDIFFS). OLD and DIFF may be archives.
    --skip-missing
        Compile the other inputs when one cannot be read (it is still named), for scheduled
        runs over a directory where a list may be missing or only half received. With
        --newest, leaving out what may be the newest list of a network is still a failure
        (exit status 3, see MESSAGES).
    -q, --quiet
        Only what needs the sysop: no summary, no notes on what was done as it should be (an
        older list not compiled, a member that is no nodelist, a nodediff for no list given),
        and for each list one count of the lines that could not be used instead of a message
        per line. Refusals, unreadable inputs, CRC mismatches and warnings are still written.
    -h, --help
        This text.
    --version
        The version, as "tarvelin-nlc x.y.z", and the git commit it was built from when it was
        built from a git checkout.

RECORD KINDS
    The first byte of each record, which the door does not interpret, holds the kind of the
    nodelist entry:
        0  plain node (empty keyword)
        1  Zone
        2  Region
        3  Host
        4  Hub
        5  Pvt
        6  Hold
        7  Down

EXIT STATUS
    0   the output was written (line errors and CRC warnings do not change this)
    1   no system could be read from the inputs, an input cannot be read (without
        --skip-missing), an input was refused (larger than the bound, a nodediff that does
        not apply or verify), an output was refused (a link of another account, an input, a
        text list), or the output could not be written; the old output is left untouched
    2   a bad command line, or a cost table that cannot be read
    3   the output was written, but an input that may be the newest list of its network
        could not be read and was left out (--skip-missing --newest); the compile note
        names it

EXAMPLES
    Compile this week's nodelist into the door's directory:
        tarvelin-nlc -o /bbs/door/ /bbs/nodelist/NODELIST.Z45
    The newest list of a directory of weekly lists and nodediffs, internet nodes shown:
        tarvelin-nlc --newest --internet -o /bbs/door/ /bbs/nodelist/NODELIST.* \
            /bbs/nodelist/NODEDIFF.*
    Make this week's text list from last week's and the nodediff:
        tarvelin-nlc --apply-diff NODELIST.346 NODEDIFF.Z53 -o /bbs/nodelist/
    A zone nodelist, an othernet list and a net segment without a Zone line, with costs:
        tarvelin-nlc -o QNL_DAT.BBS -c cost.txt NODELIST.045 OTHERNET.045 -z 9 NET900.SEG
    where cost.txt holds lines such as
        000-555-   0
        1-800-     5
)text";

}  // namespace tarvelin::nlc
