// Reads quellwick.exe as built for Windows and checks its stop dialog
// resource, parsing the PE image and the dialog template directly.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const uint16_t machineAmd64 = 0x8664;
const uint16_t pe32Plus = 0x20B;
const uint16_t guiSubsystem = 2;
const uint32_t dialogType = 5;
const uint32_t stopDialog = 130;
const uint32_t germanGermany = 1031;
const uint32_t subdirectoryFlag = 0x80000000u;

// Reads a little-endian 16-bit value, so the bytes 0x34 then 0x12 give 0x1234. A read that would
// run past the end yields 0 instead, which lets the parsers below walk a short or damaged file
// without bounds checks of their own.
uint16_t u16(const Bytes &b, size_t at)
{
    return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}

// Joins two 16-bit reads, low half first. Near the end of the file either half can come back 0 on
// its own.
uint32_t u32(const Bytes &b, size_t at)
{
    return static_cast<uint32_t>(u16(b, at)) | static_cast<uint32_t>(u16(b, at + 2)) << 16;
}

// The facts the tests check, with the whole file kept so later steps can index into it by file
// offset.
struct Image
{
    Bytes file;
    uint16_t machine = 0;
    uint16_t subsystem = 0;
    size_t resourceOffset = 0; // file offset of the resource section's root
    uint32_t resourceRva = 0;
    std::vector<std::pair<uint32_t, uint32_t>> sections; // (rva, file offset) pairs with sizes below
    // Runs parallel to sections and holds the larger of each section's virtual and raw size, so an
    // address anywhere the section covers counts as inside it.
    std::vector<uint32_t> sectionSizes;

    // Maps a relative virtual address through the first section that covers it. For example, a
    // section at RVA 0x3000 stored at file offset 0x1200 with size 0x800 maps RVA 0x3010 to
    // 0x1210; an address in no section gives nullopt.
    std::optional<size_t> offsetOf(uint32_t rva) const
    {
        for (size_t i = 0; i < sections.size(); ++i)
            if (rva >= sections[i].first && rva < sections[i].first + sectionSizes[i])
                return sections[i].second + (rva - sections[i].first);
        return std::nullopt;
    }
};

// Gives nullopt when the file is shorter than 64 bytes (an unreadable file reads as empty), lacks
// the MZ bytes or the PE signature, is not PE32+, or has a resource RVA that no section covers.
std::optional<Image> readImage(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    Image image;
    image.file.assign(std::istreambuf_iterator<char>(in), {});
    const Bytes &b = image.file;
    if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z')
        return std::nullopt;
    // The DOS header field at 0x3C holds the file offset of the four-byte PE signature checked
    // next.
    size_t pe = u32(b, 0x3C);
    if (u32(b, pe) != 0x00004550)
        return std::nullopt;
    size_t coff = pe + 4;
    image.machine = u16(b, coff);
    uint16_t sectionCount = u16(b, coff + 2);
    // The section table follows the optional header, so its length is read here rather than
    // assumed.
    uint16_t optionalSize = u16(b, coff + 16);
    size_t optional = coff + 20;
    if (u16(b, optional) != pe32Plus)
        return std::nullopt;
    // In the PE32+ optional header the subsystem sits 68 bytes in and the data directories start
    // at 112, eight bytes each; index 2 is the resource table, whose first dword is its RVA.
    image.subsystem = u16(b, optional + 68);
    image.resourceRva = u32(b, optional + 112 + 2 * 8);
    size_t table = optional + optionalSize;
    for (size_t i = 0; i < sectionCount; ++i) {
        // Each section header is 40 bytes: virtual size at +8, virtual address at +12, raw size at
        // +16 and the file offset of the raw data at +20.
        size_t s = table + 40 * i;
        image.sections.emplace_back(u32(b, s + 12), u32(b, s + 20));
        image.sectionSizes.push_back(std::max(u32(b, s + 8), u32(b, s + 16)));
    }
    std::optional<size_t> root = image.offsetOf(image.resourceRva);
    if (!root)
        return std::nullopt;
    image.resourceOffset = *root;
    return image;
}

// The entries (identifier, target) of one resource directory.
std::vector<std::pair<uint32_t, uint32_t>> entries(const Image &image, uint32_t dirOffset)
{
    const Bytes &b = image.file;
    // Directory offsets in the resource tree are relative to its root, so 0 means the root itself.
    // The 16-byte header holds the named and numbered entry counts at +12 and +14, and the 8-byte
    // entries of both kinds follow it back to back.
    size_t dir = image.resourceOffset + dirOffset;
    size_t count = u16(b, dir + 12) + u16(b, dir + 14);
    std::vector<std::pair<uint32_t, uint32_t>> result;
    for (size_t i = 0; i < count; ++i)
        result.emplace_back(u32(b, dir + 16 + 8 * i), u32(b, dir + 16 + 8 * i + 4));
    return result;
}

// Returns the target of the first entry whose identifier equals id. A named entry carries its name
// offset with the high bit set, so it cannot match a small numeric id. The target keeps its high
// bit, which callers test and strip to descend.
std::optional<uint32_t> find(const Image &image, uint32_t dirOffset, uint32_t id)
{
    for (auto [name, target] : entries(image, dirOffset))
        if (name == id)
            return target;
    return std::nullopt;
}

// One control of an extended dialog template, with fields in the order they appear in the
// resource.
struct Control
{
    uint32_t exStyle = 0, style = 0, id = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint16_t windowClass = 0;
    std::u16string title;
};

// The header of an extended dialog template, its font block and the controls that follow it.
struct Dialog
{
    uint16_t version = 0, signature = 0;
    uint32_t exStyle = 0, style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint16_t menu = 0, windowClass = 0;
    std::u16string caption;
    uint16_t pointSize = 0, weight = 0;
    uint8_t italic = 0, charset = 0;
    std::u16string typeface;
    std::vector<Control> controls;
};

// Reads template fields one after another from a moving file offset. It keeps a reference to the
// bytes, which must outlive it, and inherits the zero-past-the-end behaviour of u16 and u32.
class TemplateReader
{
public:
    TemplateReader(const Bytes &b, size_t at) : b(b), at(at) {}
    uint16_t word() { at += 2; return u16(b, at - 2); }
    uint32_t dword() { at += 4; return u32(b, at - 4); }
    int16_t coordinate() { return static_cast<int16_t>(word()); }
    uint8_t byte() { return at < b.size() ? b[at++] : 0; }
    // Reads UTF-16 units up to the terminating zero, which is consumed but not stored; the loop
    // also stops at the end of the file.
    std::u16string text()
    {
        std::u16string s;
        for (uint16_t c = word(); c != 0 && at < b.size(); c = word())
            s.push_back(static_cast<char16_t>(c));
        return s;
    }
    // A field that is empty (0), an ordinal (0xFFFF, n) or a string.
    uint16_t ordinal()
    {
        // Peeks without advancing. An ordinal consumes both words and returns n, while a string is
        // consumed and reduced to 0xFFFF when non-empty or 0 when empty, so callers only learn
        // whether a name was present.
        uint16_t first = u16(b, at);
        if (first == 0xFFFF) {
            word();
            return word();
        }
        return text().empty() ? 0 : 0xFFFF;
    }
    // Rounds the file offset up to a multiple of four, e.g. 0x1236 becomes 0x1238 while 0x1238
    // stays.
    void alignDword() { at = (at + 3) & ~size_t(3); }

private:
    const Bytes &b;
    size_t at;
};

// Walks the template strictly in file order, so each read relies on every earlier one having
// consumed exactly its field. The font block is read unconditionally, and each control is
// dword-aligned before its fields are read.
Dialog parseDialog(const Bytes &b, size_t at)
{
    TemplateReader r(b, at);
    Dialog d;
    d.version = r.word();
    d.signature = r.word();
    r.dword(); // help identifier
    d.exStyle = r.dword();
    d.style = r.dword();
    uint16_t items = r.word();
    d.x = r.coordinate();
    d.y = r.coordinate();
    d.cx = r.coordinate();
    d.cy = r.coordinate();
    d.menu = r.ordinal();
    d.windowClass = r.ordinal();
    d.caption = r.text();
    d.pointSize = r.word();
    d.weight = r.word();
    d.italic = r.byte();
    d.charset = r.byte();
    d.typeface = r.text();
    for (uint16_t i = 0; i < items; ++i) {
        r.alignDword();
        Control c;
        r.dword(); // help identifier
        c.exStyle = r.dword();
        c.style = r.dword();
        c.x = r.coordinate();
        c.y = r.coordinate();
        c.cx = r.coordinate();
        c.cy = r.coordinate();
        c.id = r.dword();
        c.windowClass = r.ordinal();
        c.title = r.text();
        r.word(); // creation data size
        d.controls.push_back(c);
    }
    return d;
}

class QuellwickExe : public testing::Test
{
protected:
    // Reads the image once for the whole suite. If reading fails, image stays empty and every test
    // stops at its first assertion.
    static void SetUpTestSuite() { image = readImage(QUELLWICK_EXE); }
    static std::optional<Image> image;
};

std::optional<Image> QuellwickExe::image;

TEST_F(QuellwickExe, isA64BitWindowsGuiProgram)
{
    ASSERT_TRUE(image) << QUELLWICK_EXE << " is no PE32+ image";
    EXPECT_EQ(image->machine, machineAmd64);
    EXPECT_EQ(image->subsystem, guiSubsystem);
}

TEST_F(QuellwickExe, holdsDialog130InGermanOnly)
{
    ASSERT_TRUE(image);
    // The tree has three levels, type, name and language. The first two targets must carry
    // subdirectoryFlag, and the language level must hold exactly one entry, a data entry with the
    // flag clear.
    auto dialogs = find(*image, 0, dialogType);
    ASSERT_TRUE(dialogs && (*dialogs & subdirectoryFlag));
    auto dialog = find(*image, *dialogs & ~subdirectoryFlag, stopDialog);
    ASSERT_TRUE(dialog && (*dialog & subdirectoryFlag));
    auto languages = entries(*image, *dialog & ~subdirectoryFlag);
    ASSERT_EQ(languages.size(), 1u);
    EXPECT_EQ(languages[0].first, germanGermany);
    EXPECT_EQ(languages[0].second & subdirectoryFlag, 0u);
}

TEST_F(QuellwickExe, stopDialogTemplateIsAsDesigned)
{
    ASSERT_TRUE(image);
    auto dialogs = find(*image, 0, dialogType);
    ASSERT_TRUE(dialogs);
    auto dialog = find(*image, *dialogs & ~subdirectoryFlag, stopDialog);
    ASSERT_TRUE(dialog);
    auto data = find(*image, *dialog & ~subdirectoryFlag, germanGermany);
    ASSERT_TRUE(data);
    // The language target is a data entry, offset again from the resource root, whose first dword
    // is the RVA of the template bytes.
    size_t entry = image->resourceOffset + *data;
    auto offset = image->offsetOf(u32(image->file, entry));
    ASSERT_TRUE(offset);

    Dialog d = parseDialog(image->file, *offset);
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.signature, 0xFFFF);
    EXPECT_EQ(d.exStyle, 0u);
    EXPECT_EQ(d.style, 0x90C800C8u);
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.cx, 119);
    EXPECT_EQ(d.cy, 27);
    EXPECT_EQ(d.menu, 0);
    EXPECT_EQ(d.windowClass, 0);
    EXPECT_EQ(d.caption, u"Stop Optimization");
    EXPECT_EQ(d.pointSize, 8);
    EXPECT_EQ(d.weight, 400);
    EXPECT_EQ(d.italic, 0);
    EXPECT_EQ(d.charset, 1);
    EXPECT_EQ(d.typeface, u"MS Shell Dlg");

    ASSERT_EQ(d.controls.size(), 1u);
    const Control &ok = d.controls[0];
    EXPECT_EQ(ok.id, 1u);
    EXPECT_EQ(ok.style, 0x50010001u);
    EXPECT_EQ(ok.exStyle, 0u);
    EXPECT_EQ(ok.windowClass, 0x0080); // the predefined button class
    EXPECT_EQ(ok.title, u"OK");
    EXPECT_EQ(ok.x, 36);
    EXPECT_EQ(ok.y, 7);
    EXPECT_EQ(ok.cx, 50);
    EXPECT_EQ(ok.cy, 14);
}

}
