/*
 * Builds test trees on disk, turns them into zip archives with external tools run through the
 * shell, and has Python's zipfile write archives from given entries or report what it reads back
 * from one. Names, data and comments cross the process boundary as lowercase hex, so any bytes
 * survive the command line and the space-split parsing on each side. WriteTree is meant to run
 * before PackWithTool on the same root, and PutBehindStub and the readers need an archive already
 * written. A failing tool or script surfaces as std::runtime_error with its output, except in the
 * two checks returning bool.
 */
#include "support/ArchiveFixtures.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/TestSupport.h"
#include "support/ZlibReference.h"

namespace testing_support {

namespace {

void MustRun(const std::string& command) {
    std::string output;
    // The error message keeps both the command and everything it printed.
    if (Run(command, &output) != 0) throw std::runtime_error("command failed: " + command + "\n" + output);
}

// Two digits per byte, high nibble first, so the byte 0xC3 gives "c3"; the cast keeps bytes above
// 0x7F from indexing with a negative value.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 15];
    }
    return hex;
}

// The reverse of Hex. A trailing odd digit is dropped, and a pair that is not hex makes std::stoi
// throw.
std::string Unhex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Top-level names below root, so that tools which print "./" for "." get plain relative names.
std::string TopLevelNames(const std::string& root) {
    // Names are sorted and each is quoted behind a space, so the result can follow the archive
    // name directly; an empty root gives an empty string and no inputs.
    std::string names;
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(root)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    for (const std::string& name : found) names += " " + Quote(name);
    return names;
}

}  // namespace

std::vector<TreeEntry> StandardTree() {
    // The fixed seed makes the noise the same on every run, so archive contents are reproducible.
    std::mt19937 random(20240611);
    std::string noise(20000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::string text;
    // 400 lines that differ only in their number give the deflater something to shrink.
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of a text that compresses well\n";
    return {
        {"readme.txt", text},
        {"empty.txt", ""},
        {"caf\xC3\xA9.txt", "caf\xC3\xA9\n"},
        {"docs/", ""},
        {"docs/notes.md", "# Notes\n"},
        {"docs/data/", ""},
        {"docs/data/noise.bin", noise},
        {"hollow/", ""},
    };
}

void WriteTree(const std::string& root, const std::vector<TreeEntry>& entries) {
    std::filesystem::create_directories(root);
    for (const TreeEntry& entry : entries) {
        const std::string path = root + "/" + entry.Name;
        // Entries are made in the given order, so a folder entry has to precede the files inside
        // it unless that folder exists by other means.
        if (entry.IsFolder())
            std::filesystem::create_directories(path);
        else
            WriteBytes(path, entry.Content);
    }
}

const char* ToolName(ZipTool tool) {
    switch (tool) {
        case ZipTool::InfoZip: return "InfoZip";
        case ZipTool::SevenZip: return "SevenZip";
        case ZipTool::Bsdtar: return "Bsdtar";
        case ZipTool::Python: return "Python";
        case ZipTool::PythonZip64: return "PythonZip64";
        case ZipTool::InfoZipStored: return "InfoZipStored";
        case ZipTool::InfoZipStreamed: return "InfoZipStreamed";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

std::vector<ZipTool> AllZipTools() {
    // The stored and streamed Info-ZIP variants are left to tests that ask for them by name.
    return {ZipTool::InfoZip, ZipTool::SevenZip, ZipTool::Bsdtar, ZipTool::Python, ZipTool::PythonZip64};
}

void PackWithTool(ZipTool tool, const std::string& root, const std::string& archive, const std::string& comment) {
    // The commands cd into root first, so the archive path has to be absolute; removing an old
    // archive keeps zip from adding to it.
    const std::string target = std::filesystem::absolute(archive).string();
    std::filesystem::remove(target);
    const std::string in = "cd " + Quote(root) + " && ";
    switch (tool) {
        case ZipTool::InfoZip:
            MustRun(in + "zip -r -q " + Quote(target) + TopLevelNames(root));
            // zip -z reads the new archive comment from standard input.
            if (!comment.empty()) MustRun("printf '%s' " + Quote(comment) + " | zip -z -q " + Quote(target));
            break;
        case ZipTool::InfoZipStored:
            MustRun(in + "zip -r -q -0 " + Quote(target) + TopLevelNames(root));
            break;
        case ZipTool::InfoZipStreamed:
            // Writing to "-" sends the archive to standard output, and the pipe through cat gives
            // zip an output it cannot seek.
            MustRun(in + "zip -r -q -" + TopLevelNames(root) + " | cat > " + Quote(target));
            break;
        case ZipTool::SevenZip:
            // 7z and bsdtar get no comment, even when one is given.
            MustRun(in + "7z a -tzip -bd -bso0 " + Quote(target) + TopLevelNames(root));
            break;
        case ZipTool::Bsdtar:
            MustRun(in + "bsdtar --format zip -cf " + Quote(target) + TopLevelNames(root));
            break;
        case ZipTool::Python:
        case ZipTool::PythonZip64: {
            // os.walk visits folders in sorted order, and in each folder subfolders are written
            // before files. Folders go in through z.write and files through z.open, where
            // force_zip64 is set for PythonZip64.
            const std::string script =
                "import os, sys, zipfile\n"
                "root, target, comment, force = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == '1'\n"
                "with zipfile.ZipFile(target, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                "    for base, dirs, files in os.walk(root):\n"
                "        dirs.sort()\n"
                "        for name in sorted(dirs) + sorted(files):\n"
                "            path = os.path.join(base, name)\n"
                "            rel = os.path.relpath(path, root)\n"
                "            if os.path.isdir(path):\n"
                "                z.write(path, rel)\n"
                "            else:\n"
                "                info = zipfile.ZipInfo.from_file(path, rel)\n"
                "                info.compress_type = zipfile.ZIP_DEFLATED\n"
                "                with open(path, 'rb') as src, z.open(info, 'w', force_zip64=force) as dst:\n"
                "                    dst.write(src.read())\n"
                "    z.comment = comment.encode()\n";
            // The script and each argument are quoted separately; the last argument, "1" or "0",
            // picks force_zip64.
            MustRun("python3 -c " + Quote(script) + " " + Quote(root) + " " + Quote(target) + " " + Quote(comment) +
                    (tool == ZipTool::PythonZip64 ? " 1" : " 0"));
            break;
        }
    }
}

void WriteWithZipfile(const std::string& archive, const std::vector<ZipfileEntry>& entries, bool deflate,
                      const std::string& comment) {
    // The entries go through a file beside the archive: too many or too large for the command line.
    const std::string list = archive + ".entries";
    std::string lines;
    // Each line holds the hex name, the hex data, the repeat count, and the external attributes or
    // "-". Hex keeps spaces and newlines in names from breaking the split on ' '.
    for (const ZipfileEntry& e : entries)
        lines += Hex(e.Name) + " " + Hex(e.Data) + " " + std::to_string(e.Repeat) + " " +
                 (e.ExternalAttr ? std::to_string(*e.ExternalAttr) : "-") + "\n";
    WriteBytes(list, lines);
    const std::string script =
        "import sys, zipfile\n"
        "target, listing, method = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
        "with zipfile.ZipFile(target, 'w', method) as z:\n"
        "    for line in open(listing):\n"
        "        name, data, repeat, attr = line.rstrip('\\n').split(' ')\n"
        "        name, data = bytes.fromhex(name).decode(), bytes.fromhex(data) * int(repeat)\n"
        "        if attr == '-':\n"
        "            z.writestr(name, data)\n"
        "        else:\n"
        "            info = zipfile.ZipInfo(name)\n"
        "            info.external_attr = int(attr)\n"
        "            z.writestr(info, data, method)\n"
        "    z.comment = bytes.fromhex(sys.argv[4])\n";
    std::string output;
    // "8" and "0" are zipfile's deflated and stored method numbers; the comment travels as hex.
    const int status = RunPython(script, {archive, list, deflate ? "8" : "0", Hex(comment)}, &output);
    // The entries file is removed before the status is checked, so it does not outlive a failed
    // run.
    std::filesystem::remove(list);
    if (status != 0) throw std::runtime_error("zipfile cannot write " + archive + ":\n" + output);
}

void PutBehindStub(const std::string& archive, const std::string& stub, const std::string& target,
                   StubOffsets offsets) {
    WriteBytes(target, stub + ReadBytes(archive));
    // zip -A rewrites the stored offsets to count from the start of the combined file.
    if (offsets == StubOffsets::FromFileStart) MustRun("zip -A -q " + Quote(target));
}

std::vector<ToolEntry> ListWithPython(const std::string& archive) {
    // Time and date are repacked from zipfile's date_time into the DOS layout. Empty extra and
    // comment print as "-", so every line keeps thirteen fields.
    const std::string script =
        "import sys, zipfile\n"
        "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
        "    y, mo, d, h, mi, s = i.date_time\n"
        "    print(i.filename.encode().hex(), i.CRC, i.compress_size, i.file_size,\n"
        "          (h << 11) | (mi << 5) | (s // 2), ((y - 1980) << 9) | (mo << 5) | d, i.external_attr,\n"
        "          i.header_offset, i.flag_bits, i.compress_type, (i.create_system << 8) | i.create_version,\n"
        "          i.extra.hex() or '-', i.comment.hex() or '-')\n";
    std::string output;
    if (RunPython(script, {archive}, &output) != 0)
        throw std::runtime_error("zipfile cannot list " + archive + ":\n" + output);
    std::vector<ToolEntry> entries;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        ToolEntry e;
        std::string name, extra, comment;
        fields >> name >> e.Crc >> e.CompSize >> e.Size >> e.DosTime >> e.DosDate >> e.ExternalAttr >> e.HeaderOffset >>
            e.Flags >> e.Method >> e.VersionMadeBy >> extra >> comment;
        // A short or malformed line leaves the stream failed and throws, rather than adding a
        // half-filled entry.
        if (!fields) throw std::runtime_error("unexpected zipfile listing line: " + line);
        e.Name = Unhex(name);
        e.Extra = extra == "-" ? "" : Unhex(extra);
        e.Comment = comment == "-" ? "" : Unhex(comment);
        entries.push_back(e);
    }
    return entries;
}

std::string ArchiveCommentWithPython(const std::string& archive) {
    std::string output;
    if (RunPython("import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).comment.hex())", {archive}, &output) != 0)
        throw std::runtime_error("zipfile cannot read " + archive + ":\n" + output);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    // print adds a line end, stripped before unhexing, so an archive without a comment gives an
    // empty string.
    return Unhex(output);
}

bool UnzipTestsClean(const std::string& archive, std::string* output) {
    // Only unzip's exit status decides the result; the output is captured only when a pointer is
    // given.
    return Run("unzip -t " + Quote(archive), output) == 0;
}

bool ZipfileTestsClean(const std::string& archive, std::string* output) {
    // testzip returns the first bad entry's name or None, and sys.exit(True) exits with 1, so
    // status 0 means every CRC matched.
    return RunPython("import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)", {archive},
                     output) == 0;
}

}  // namespace testing_support
