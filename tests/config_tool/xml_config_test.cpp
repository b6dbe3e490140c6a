// The XML configuration file and its conversions, on a commander without a device over the data
// model's test database: templates, raw TLV lines to XML, the reader's refusals, and XML to raw and
// to bare packed data. Every document written here is also checked by xmllint.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config_base/qvrcfg_exception.h"
#include "config_tool/generic_commander.h"
#include "config_tool/raw_tlv_file.h"
#include "tests/config_model/model_test_support.h"
#include "tests/config_model/test_databases.h"
#include "tests/config_tool/sormat_test_support.h"

namespace
{

std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The text (UTF-8) in another encoding.
std::string converted(const std::string &encoding, const std::string &text)
{
    iconv_t converter = iconv_open(encoding.c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no converter to " << encoding;
        return text;
    }
    std::string out(text.size() * 4, '\0');
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size();
    char *next = &out[0];
    size_t room = out.size();
    EXPECT_NE(iconv(converter, &in, &inLeft, &next, &room), size_t(-1)) << encoding;
    iconv_close(converter);
    out.resize(out.size() - room);
    return out;
}

// A document's TLV elements, count of them, of every kind of TLV the test database holds, each with
// values and attributes of its own.
std::string manyTlvElements(int count)
{
    const char *const portTypes[] = {"IB", "ETH", "VPI"};
    const char *const linkModes[] = {"AUTO", "IB", "ETH"};
    auto n = [](int value) { return std::to_string(value); };
    auto flag = [](int i) { return i % 2 == 0 ? std::string("True") : std::string("False"); };
    std::string body;
    for (int i = 0; i < count; i++) {
        std::string portParams = "<port_type>" + std::string(portTypes[i % 3]) + "</port_type><port_speed>" +
                                 n(1 + i % 26) + "</port_speed>";
        switch (i % 10) {
            case 0:
                body += "<nv_global_conf writer_id='" + n(i % 16) + "'><sriov_en>" + flag(i) +
                        "</sriov_en><num_of_vfs>" + n(i % 17) + "</num_of_vfs><link_mode>" +
                        linkModes[i % 3] + "</link_mode><max_vfs>" + n(i) + "</max_vfs></nv_global_conf>";
                break;
            case 1:
                body += "<nv_port_conf port='1'>" + portParams + "</nv_port_conf>";
                break;
            case 2:
                body += "<nv_port_conf port='2' rd_en='0'>" + portParams + "</nv_port_conf>";
                break;
            case 3:
                body += "<nv_port_conf port='ALL' ovr_en='0'>" + portParams + "</nv_port_conf>";
                break;
            case 4:
                body += "<nv_host_conf host='" + n(i % 4) + "' function='" + (i % 3 == 0 ? "all" : n(i % 8)) +
                        "'><host_pf_num>" + n(i % 256) + "</host_pf_num></nv_host_conf>";
                break;
            case 5:
                body += "<nv_rom_boot port='1'><boot_option_rom_en>" + flag(i / 10) +
                        "</boot_option_rom_en><boot_vlan_en>" + flag(i / 10 + 1) +
                        "</boot_vlan_en><boot_vlan>" + n(i * 37 % 4096) + "</boot_vlan><boot_retry_cnt>" +
                        n(i % 6) + "</boot_retry_cnt></nv_rom_boot>";
                break;
            case 6:
                body += "<nv_split><split_port index='0..1'>" + n(i % 4) +
                        "</split_port><split_port index='2..3'>" + n(i % 3) + "</split_port></nv_split>";
                break;
            case 7:
                body += "<nv_texts><host_name>host-" + n(i) + "</host_name><uuid>" +
                        std::string(32, "01234567"[i % 8]) + "</uuid><mac_low>" + n(i * 1000) +
                        "</mac_low></nv_texts>";
                break;
            case 8:
                body += "<nv_host_chaining><chaining_mode>" +
                        std::string(i % 20 == 8 ? "BASIC" : "DISABLED") +
                        "</chaining_mode></nv_host_chaining>";
                break;
            default:
                body += "<nv_pf_bw_1><pf_bw_1_32 index='0..31'>" + n(i % 100) +
                        "</pf_bw_1_32><pf_bw_1_32 index='" + n(i % 32) + "'>" + n(i % 7) +
                        "</pf_bw_1_32></nv_pf_bw_1>";
                break;
        }
        body += "\n";
    }
    return body;
}

// Attributes the reader does not use, one for each count.
std::string unused(int count, const std::string &before = " ")
{
    std::string text;
    for (int i = 0; i < count; i++) {
        text += before + "a" + std::to_string(i) + "='1'";
    }
    return text;
}

class XmlConfigTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        hostDb = databases.host();
        commander = std::make_unique<GenericCommander>(nullptr, hostDb);
    }

    std::string document(const std::string &body)
    {
        return std::string("<?xml version=\"1.0\"?>\n<config xmlns=\"") + kConfigNamespace + "\">" + body +
               "</config>";
    }

    std::string toRaw(const std::string &xml)
    {
        std::string raw;
        commander->xmlToRaw(xml, raw);
        return raw;
    }

    std::string toXml(const std::vector<std::string> &lines)
    {
        std::string xml;
        commander->rawToXml(lines, xml);
        return xml;
    }

    // xmllint's verdict on the text as a file.
    bool wellFormed(const std::string &xml)
    {
        std::string path = dir.file("doc.xml");
        sormat_test::writeFile(path, xml);
        std::string command = std::string(QTK_XMLLINT) + " --noout '" + path + "' 2>/dev/null";
        return system(command.c_str()) == 0;
    }

    TestDatabases databases;
    std::string hostDb;
    sormat_test::TempDir dir;
    std::unique_ptr<GenericCommander> commander;
};

}  // namespace

TEST_F(XmlConfigTest, Templates)
{
    std::string plain;
    commander->genXmlTemplate({"nv_port_conf", "nv_host_conf"}, plain, false);
    EXPECT_EQ(plain, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config xmlns=\"") +
                         kConfigNamespace +
                         "\">\n"
                         "<nv_port_conf port='all'>\n\n"
                         "\t<!-- Legal Values:ETH|IB|VPI -->\n\t<port_type></port_type>\n\n"
                         "\t<port_speed></port_speed>\n\n"
                         "</nv_port_conf>\n"
                         "\n<nv_host_conf>\n\n\t<host_pf_num></host_pf_num>\n\n</nv_host_conf>\n"
                         "</config>");
    EXPECT_TRUE(wellFormed(plain));

    std::string all;
    commander->genXmlTemplate({"nv_global_conf", "nv_host_conf", "nv_split"}, all, true);
    EXPECT_NE(all.find("<nv_global_conf ovr_en='1' rd_en='1' writer_id='0'>"), std::string::npos) << all;
    EXPECT_NE(all.find("<nv_host_conf function='all' host='all' ovr_en='1' rd_en='1' writer_id='0'>"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("\t<split_port index='3' ></split_port>\n"), std::string::npos) << all;
    EXPECT_TRUE(wellFormed(all));

    EXPECT_EQ(outcome([&] { commander->genXmlTemplate({"nv_nothing"}, all, false); }),
              "The TLV configuration nv_nothing was not found");
}

// Raw lines as set_raw reads them: runs of white space between words, "%" comments and empty lines
// skipped; the document carries every attribute, and xml2raw gives the TLV lines back.
TEST_F(XmlConfigTest, RawLinesToXmlAndBack)
{
    const std::string global = "0x02090008 0x00000080 0x00000000 0x80000010 0x01000040 ";
    const std::string port = "0x03000004 0x01020002 0x00000000 0x00000102 ";
    const std::string host = "0x01050004 0xc3000005 0x00000000 0x00000007 ";
    const std::vector<std::string> lines = {
        kRawTlvFileHeader,
        "% TLV Type: 0x00000080, Writer ID: ICMD SORMAT(0x09), Writer Host ID: 0x00",
        "0x02090008  0x00000080\t0x0  2147483664   0x01000040",
        "",
        port,
        host,
    };
    std::string xml = toXml(lines);
    EXPECT_NE(xml.find("<nv_global_conf ovr_en='1' rd_en='0' writer_id='9'>\n\n"
                       "\t<!-- Legal Values: False/True -->\n\t<sriov_en>True</sriov_en>\n\n"
                       "\t<num_of_vfs>16</num_of_vfs>\n\n"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<nv_port_conf ovr_en='1' port='2' rd_en='1' writer_id='0'>"), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<nv_host_conf function='all' host='all' ovr_en='0' rd_en='1' writer_id='5'>"),
              std::string::npos)
        << xml;
    EXPECT_TRUE(wellFormed(xml));
    std::string raw = toRaw(xml);
    EXPECT_EQ(raw, std::string(kRawTlvFileHeader) + "\n" + global + "\n\n" + port + "\n\n" + host + "\n");
    EXPECT_EQ(toRaw(toXml(splitLines(raw))), raw);
}

// An enumeration in a document is one of its names, in any case, or a number its map holds; any other
// number is refused, the one raw2xml writes for data the database does not name among them.
TEST_F(XmlConfigTest, EnumerationsTakeOnlyTheirValues)
{
    struct Case {
        std::string value;
        std::string result;  // the raw data word, or the refusal
    };
    auto refusal = [](const std::string &value) {
        return "Cannot set the value " + value + " for the parameter port_type(PORT_TYPE): Unknown value " +
               value;
    };
    const Case cases[] = {
        {"3", "0x00000003"}, {"0x2", "0x00000002"}, {"vpi", "0x00000003"},       {"IB", "0x00000001"},
        {"0", refusal("0")}, {"4", refusal("4")},   {"fibre", refusal("fibre")},
    };
    for (const Case &c : cases) {
        std::string doc =
            document("<nv_port_conf port='2'><port_type>" + c.value + "</port_type></nv_port_conf>");
        std::string raw;
        std::string result = outcome([&] { raw = toRaw(doc); });
        EXPECT_EQ(result == "ok" ? raw.substr(raw.rfind("0x"), 10) : result, c.result) << c.value;
        std::vector<uint8_t> bytes;
        EXPECT_EQ(outcome([&] { commander->xmlToBin(doc, bytes); }), result) << c.value;
    }

    // raw2xml writes the number of data no name stands for; it does not read back.
    std::string xml = toXml({kRawTlvFileHeader, "0x03000004 0x01020002 0x00000000 0x00000100 "});
    EXPECT_NE(xml.find("<port_type>0</port_type>"), std::string::npos) << xml;
    EXPECT_EQ(outcome([&] { toRaw(xml); }), refusal("0"));
}

// A BYTES value comes back from raw2xml as the hex digits it was read from, so xml2raw gives the
// same TLV again; an empty BYTES element is a forgotten value, refused rather than packed as zeros.
TEST_F(XmlConfigTest, BytesSurviveTheRoundTrip)
{
    const std::string token = "0x03000008 0x06000005 0x00000000 0xd1d2d3d4 0x000000d8 ";
    std::string xml = toXml({kRawTlvFileHeader, token});
    EXPECT_NE(xml.find("<token>D1D2D3D4000000D8</token>"), std::string::npos) << xml;
    EXPECT_TRUE(wellFormed(xml));
    EXPECT_EQ(toRaw(xml), std::string(kRawTlvFileHeader) + "\n" + token + "\n");

    std::vector<TlvDatabase::QueryResult> tlvs;
    for (const char *element : {"<token></token>", "<token/>"}) {
        EXPECT_EQ(outcome([&] {
                      commander->readXml(document(std::string("<dbg_token>") + element + "</dbg_token>"),
                                         tlvs);
                  }),
                  "The Parameter token of the configuration dbg_token does not have value")
            << element;
    }
}

TEST_F(XmlConfigTest, RawLinesRefused)
{
    struct Case {
        std::vector<std::string> lines;
        std::string message;
    };
    const std::string header = kRawTlvFileHeader;
    const Case cases[] = {
        {{}, "Raw Content Fingerprint QRVN_RAW_TLV_FILE is missing or incorrect"},
        {{header + "\r", "0x4 0x80 0 0"},
         "Raw Content Fingerprint QRVN_RAW_TLV_FILE is missing or incorrect"},
        {{header, "0x00000004 zz 0x0 0x0"}, "Input is not an unsigned number: zz"},
        {{header, "0x00000004 -1 0x0 0x0"}, "Input is not an unsigned number: -1"},
        {{header, "% only a comment", ""}, "No TLV configurations were found in the raw file"},
        {{header, "0x00000004 0x80"},
         "TLV size is smaller than its header. Minimum size is 0xc bytes, actual length is 0x8 bytes"},
        {{header, "0x00000008 0x80 0 0"},
         "TLV size mismatch. reported length in TLV header: 0x8. actual length: 0x4"},
        {{header, "0x00000004 0x02000080 0 0"}, "Unknown TLV class 2"},
        {{header, "0x00000004 0x0000ffff 0 0"},
         "The TLV configuration with index 0xffff and class 0x0 was not found"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(outcome([&] { toXml(c.lines); }), c.message) << (c.lines.size() > 1 ? c.lines[1] : "");
    }
}

// Texts from a device or a file may hold any character: the document stays well-formed and reads back.
TEST_F(XmlConfigTest, StringValuesAreEscapedAndReadBack)
{
    // host_name "a<&'\">" in the first 16 bytes of nv_texts (index 145), the rest zero.
    std::string line = "0x03000024 0x00000091 0x00000000 0x613c2627 0x223e0000";
    for (int i = 0; i < 7; i++) {
        line += " 0x00000000";
    }
    std::string xml;
    ASSERT_EQ(outcome([&] { xml = toXml({kRawTlvFileHeader, line}); }), "ok");
    EXPECT_NE(xml.find("<host_name>a&lt;&amp;&apos;&quot;&gt;</host_name>"), std::string::npos) << xml;
    EXPECT_TRUE(wellFormed(xml));
    std::vector<TlvDatabase::QueryResult> tlvs;
    ASSERT_EQ(outcome([&] { commander->readXml(xml, tlvs); }), "ok") << xml;
    ASSERT_EQ(tlvs.size(), 1u);
    EXPECT_EQ(tlvs[0].tlv->findParamByName("host_name")->getValueText(), "a<&'\">");

    // A text XML cannot hold is refused rather than written into a document that does not read.
    EXPECT_EQ(outcome([&] {
                  toXml({kRawTlvFileHeader, replaceAll(line, "0x613c2627", "0x61016263")});
              }),
              "The value of the parameter host_name can not be written in XML");
}

TEST_F(XmlConfigTest, ReaderRefusals)
{
    struct Case {
        std::string xml;
        std::string message;
    };
    const std::string fingerprint =
        std::string("The XML Fingerprint ") + kConfigNamespace + " is missing or incorrect";
    const std::string kDtdRefused =
        "The XML document has a document type declaration (DTD), which is not allowed";
    const Case cases[] = {
        {"<config", "Failed to parse the XML document\n"},
        {"", "Failed to parse the XML document\n"},
        {std::string("<conf xmlns=\"") + kConfigNamespace + "\"><nv_split/></conf>",
         "The XML root node must be config"},
        {"<config><nv_split/></config>", fingerprint},
        {"<config xmlns=\"urn:other\"><nv_split/></config>", fingerprint},
        {document("<!-- none --><COMMENT/>"), "No TLV configurations were found in the XML"},
        {document("<nv_port_conf port='3'/>"), "Illegal value of port attribute 3"},
        {document("<nv_port_conf port='x'/>"), "Illegal value of port attribute x"},
        {document("<nv_port_conf/>"), "The TLV configuration nv_port_conf was not found"},
        {document("<nv_global_conf host='1'/>"), "host attribute does not apply to tlv nv_global_conf"},
        {document("<nv_global_conf><num_of_vfs>1</num_of_vfs><num_of_vfs>2</num_of_vfs></nv_global_conf>"),
         "Duplicate use of same parameter: num_of_vfs\n"},
        {document("<nv_global_conf><num_of_vfs></num_of_vfs></nv_global_conf>"),
         "The Parameter num_of_vfs of the configuration nv_global_conf does not have value"},
        {document("<nv_split><split_port index='a'>1</split_port></nv_split>"), "Can not parse the index a"},
        {document("<nv_split><split_port index='3..1'>1</split_port></nv_split>"),
         "Left index 3 can not be greater than right index 1"},
        {document("<nv_split><split_port index='0..4294967295'>1</split_port></nv_split>"),
         "Index 4294967295 is out of range"},
        {document("<nv_split><split_port index='0'>1</split_port><split_port index='2..3'>1</split_port>"
                  "</nv_split>"),
         "The Parameter split_port of the configuration nv_split has no value at index 1"},
        {document("<nv_split><split_port index='0..1'>1</split_port></nv_split>"),
         "The size of the given input 2 is not the same as the size of the parameter array 4"},
        // A document type is refused before any value is read: its entities would expand on every
        // read of an attribute, without bound, and none could be allowed to fetch anything.
        {"<!DOCTYPE config [<!ENTITY big \"1\">]>\n<config xmlns=\"" + std::string(kConfigNamespace) +
             "\"><nv_global_conf><num_of_vfs>&big;</num_of_vfs></nv_global_conf></config>",
         kDtdRefused},
        {"<!DOCTYPE config [<!ENTITY a \"1\"><!ENTITY b \"&a;&a;&a;&a;\">]>\n<config xmlns=\"" +
             std::string(kConfigNamespace) + "\"><nv_global_conf writer_id='&b;&b;&b;'/></config>",
         kDtdRefused},
        {"<!DOCTYPE config SYSTEM \"config.dtd\">\n<config xmlns=\"" + std::string(kConfigNamespace) +
             "\"><nv_global_conf/></config>",
         kDtdRefused},
        // An encoding the parser does not know is its own failure.
        {"<?xml version=\"1.0\" encoding=\"NO-SUCH-CODE\"?><config xmlns=\"" + std::string(kConfigNamespace) +
             "\"><nv_global_conf/></config>",
         "Failed to parse the XML document\n"},
    };
    for (const Case &c : cases) {
        std::vector<TlvDatabase::QueryResult> tlvs;
        EXPECT_EQ(outcome([&] { commander->readXml(c.xml, tlvs); }), c.message) << c.xml;
    }
}

// Numbers of a document or of a raw TLV file past 32 bits are refused, not taken as the number they
// wrap to (port 1, index 0, host 0, rd_en 1, writer_id 9); the largest that 32 bits hold still read as
// numbers.
TEST_F(XmlConfigTest, NumbersPast32BitsAreRefused)
{
    const std::string header = kRawTlvFileHeader;
    struct Case {
        std::string xml;  // a document for xml2raw, or empty for the raw line
        std::string raw;
        std::string result;  // "ok" or the refusal
    };
    const Case cases[] = {
        {document("<nv_port_conf port='4294967297'><port_type>IB</port_type></nv_port_conf>"), "",
         "Illegal value of port attribute 4294967297"},
        {document("<nv_port_conf port='2'><port_type>IB</port_type></nv_port_conf>"), "", "ok"},
        {document("<nv_split><split_port index='4294967296'>1</split_port></nv_split>"), "",
         "Index 4294967296 is out of range"},
        {document("<nv_host_conf host='4294967296'><host_pf_num>1</host_pf_num></nv_host_conf>"), "",
         "host attribute value 4294967296 is not valid"},
        {document("<nv_host_conf function='0x100000001'><host_pf_num>1</host_pf_num></nv_host_conf>"), "",
         "function attribute value 0x100000001 is not valid"},
        {document("<nv_host_conf host='0x3' function='1'><host_pf_num>1</host_pf_num></nv_host_conf>"), "",
         "ok"},
        {document("<nv_split rd_en='0x100000001'><split_port index='0..3'>1</split_port></nv_split>"), "",
         "Illegal value for rd_en"},
        {document("<nv_split writer_id='4294967305'><split_port index='0..3'>1</split_port></nv_split>"), "",
         "Illegal value for writer_id"},
        {document("<nv_split writer_id='4294967295'><split_port index='0..3'>1</split_port></nv_split>"), "",
         "ok"},
        {"", "0x00000004 0x00000090 0x0 0x1ffffffff", "Input is not a 32-bit unsigned number: 0x1ffffffff"},
        {"", "0x00000004 0x00000090 0x0 0xffffffff", "ok"},
    };
    for (const Case &c : cases) {
        std::string result = outcome([&] {
            if (c.xml.empty()) {
                toXml({header, c.raw});
            } else {
                toRaw(c.xml);
            }
        });
        EXPECT_EQ(result, c.result) << c.xml << c.raw;
    }
}

// Attributes the reader does not use are ignored, however many a written document gives an element;
// only counts no written document comes near, whose parse takes time growing with their square, are
// refused before the parse.
TEST_F(XmlConfigTest, AttributesBeyondTheFormatsAreIgnored)
{
    const std::string six = "host='1' function='2' writer_id='3' ovr_en='1' rd_en='1' note='not read'";
    const std::string hostConf = "<nv_host_conf " + six + "><host_pf_num>4</host_pf_num></nv_host_conf>";
    const std::string hostConfRaw = "0x03030004 0x03040805 0x00000000 0x00000004 ";
    const std::string schema =
        " xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'"
        " xsi:schemaLocation='" +
        std::string(kConfigNamespace) + " config.xsd'";
    struct Case {
        std::string xml;
        std::string result;  // the raw TLV file's TLV line, or the refusal
    };
    const Case cases[] = {
        {document(hostConf), hostConfRaw},
        // A root of eight attributes, its namespace, a schema's two and five of its own.
        {"<?xml version=\"1.0\"?>\n<config xmlns=\"" + std::string(kConfigNamespace) + "\"" + schema +
             " version='1' made_by='me' date='today' board='b1' note='n'>" + hostConf + "</config>",
         hostConfRaw},
        {document("<nv_host_conf " + six + " more='1'><host_pf_num>4</host_pf_num></nv_host_conf>"),
         hostConfRaw},
        // Hundreds of attributes, on a TLV element and on a parameter element; the limit itself.
        {document("<nv_host_conf host='1' function='2'" + unused(500) +
                  "><host_pf_num>4</host_pf_num></nv_host_conf>"),
         "0x03000004 0x03040805 0x00000000 0x00000004 "},
        {document("<nv_split><split_port index='0..3'" + unused(999) + ">1</split_port></nv_split>"),
         "0x03000004 0x00000090 0x00000000 0x01010101 "},
        {document("<nv_split" + unused(1001) + "/>"),
         "The XML element nv_split has more than 1000 attributes"},
        {document("<nv_split><split_port index='0..3'" + unused(1000) + ">1</split_port></nv_split>"),
         "The XML element split_port has more than 1000 attributes"},
        {document("<nv_split" + unused(200000) + "/>"),
         "The XML element nv_split has more than 1000 attributes"},
    };
    for (const Case &c : cases) {
        std::string raw;
        std::string result = outcome([&] { raw = toRaw(c.xml); });
        EXPECT_EQ(result == "ok" ? raw : result,
                  result == "ok" ? std::string(kRawTlvFileHeader) + "\n" + c.result + "\n" : c.result)
            << c.xml.substr(0, 200);
    }
}

// "<?" without a target name starts no processing instruction: the parser reads on just after it,
// so the element there is counted as any other; a real instruction hides what it holds.
TEST_F(XmlConfigTest, AnInstructionWithoutATargetHidesNoElement)
{
    const std::string root = std::string("<config xmlns=\"") + kConfigNamespace + "\"";
    std::vector<TlvDatabase::QueryResult> tlvs;
    EXPECT_EQ(outcome([&] { commander->readXml("<?" + root + unused(1000) + "/>", tlvs); }),
              "The XML element config has more than 1000 attributes");
    // The root's namespace and 999 of its own: the limit, after an instruction showing a crowded tag.
    const std::string xml = "<?xml version=\"1.0\"?>\n<?note <nv_split" + unused(1001) + "/>?>\n" + root +
                            unused(999) + "><nv_host_conf host='1' function='2' writer_id='3'>" +
                            "<host_pf_num>4</host_pf_num></nv_host_conf></config>";
    std::string raw;
    EXPECT_EQ(outcome([&] { raw = toRaw(xml); }), "ok");
    EXPECT_EQ(raw, std::string(kRawTlvFileHeader) + "\n0x03030004 0x03040805 0x00000000 0x00000004 \n");
}

// Encodings are the parser's: what it reads is read, with its characters handed on as UTF-8, and a
// document in one of them is refused for too many attributes like any other.
TEST_F(XmlConfigTest, DocumentsAreReadInTheEncodingsTheParserReads)
{
    const std::string crowded =
        std::string("<config xmlns=\"") + kConfigNamespace + "\"><nv_split" + unused(1001) + "/></config>";
    struct Case {
        std::string from;  // the encoding as iconv names it
        std::string declared;
        std::string bom;
        std::string value;  // in UTF-8
        std::string words;  // its words in the raw TLV file
    };
    const std::string cafe = "caf\xC3\xA9";
    const std::string cafeWords = "0x636166c3 0xa9000000 ";
    const Case cases[] = {
        {"UTF-8", "UTF-8", "", cafe, cafeWords},
        {"ISO-8859-1", "ISO-8859-1", "", cafe, cafeWords},
        {"UTF-16LE", "UTF-16", "\xFF\xFE", cafe, cafeWords},
        {"UCS-4BE", "UCS-4", "", cafe, cafeWords},
        {"UCS-4BE", "", "", cafe, cafeWords},
        {"IBM037", "IBM037", "", cafe, cafeWords},
        {"IBM500", "IBM500", "", cafe, cafeWords},
        {"SHIFT_JIS", "Shift_JIS", "", "\xE3\x82\xAB\xE3\x83\x95", "0xe382abe3 0x83950000 "},
    };
    for (const Case &c : cases) {
        std::string declaration =
            "<?xml version=\"1.0\"" + (c.declared.empty() ? "" : " encoding=\"" + c.declared + "\"") + "?>\n";
        std::string text = std::string("<config xmlns=\"") + kConfigNamespace + "\"><nv_texts><host_name>" +
                           c.value + "</host_name></nv_texts></config>";
        std::string raw;
        EXPECT_EQ(outcome([&] { raw = toRaw(c.bom + converted(c.from, declaration + text)); }), "ok")
            << c.from << " " << c.declared;
        EXPECT_NE(raw.find(c.words), std::string::npos) << c.from << " " << raw;
        std::vector<TlvDatabase::QueryResult> tlvs;
        EXPECT_EQ(
            outcome([&] { commander->readXml(c.bom + converted(c.from, declaration + crowded), tlvs); }),
            "The XML element nv_split has more than 1000 attributes")
            << c.from << " " << c.declared;
    }
}

// Line ends of either kind are blanks: between attributes, each on its line (as many as may be), and
// in a comment, which hides the markup it shows whatever lines it spans.
TEST_F(XmlConfigTest, DocumentsWithCarriageReturnsAreRead)
{
    std::string xml =
        std::string("<?xml version=\"1.0\"?>\r\n<config xmlns=\"") + kConfigNamespace +
        "\">\r\n<!-- written on another system, for\r\n<nv_host_conf" + unused(1001) +
        ">\r\n -->\r\n<nv_host_conf host='1'\r\n function='2'\r\n writer_id='3'\r\n\tovr_en='1'\r\n"
        "rd_en='1'" +
        unused(995, "\r\n") + "\r\n>\r\n<host_pf_num>4</host_pf_num>\r\n</nv_host_conf>\r\n</config>\r\n";
    std::string raw;
    EXPECT_EQ(outcome([&] { raw = toRaw(xml); }), "ok");
    EXPECT_EQ(raw, std::string(kRawTlvFileHeader) + "\n0x03030004 0x03040805 0x00000000 0x00000004 \n");
}

TEST_F(XmlConfigTest, ReaderAcceptsWhatUsersWrite)
{
    // Comments and COMMENT elements at both levels, ALL in capitals, an empty string, CDATA, and an
    // array whose index 0 is given twice (the later element wins).
    std::string xml = document(
        "<COMMENT>skipped</COMMENT>"
        "<nv_port_conf port='ALL' writer_id='3'><comment/><port_type>ETH</port_type></nv_port_conf>"
        "<nv_texts><host_name></host_name><mac_low><![CDATA[0x12]]></mac_low></nv_texts>"
        "<nv_split><split_port index='0'>7</split_port><split_port index='0..1'>1</split_port>"
        "<split_port index='2..3'>2</split_port></nv_split>");
    std::string raw = toRaw(xml);
    std::string texts = "0x03000024 0x00000091 0x00000000 ";
    for (int i = 0; i < 8; i++) {
        texts += "0x00000000 ";
    }
    EXPECT_EQ(raw, std::string(kRawTlvFileHeader) + "\n0x03030004 0x81000002 0x00000000 0x00000002 \n\n" +
                       texts + "0x00000012 \n\n0x03000004 0x00000090 0x00000000 0x01010202 \n");

    // xml2bin: the packed data alone, 4 + 36 + 4 bytes.
    std::vector<uint8_t> bytes;
    commander->xmlToBin(xml, bytes);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 2}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<uint8_t>{1, 1, 2, 2}));
}

// What the parser would cut at its limits and then read on through, and namespace declarations
// piled up across the nesting, are refused before the parse with what and where; a comment at the
// text limit and the declarations at the reader's limit are read.
TEST_F(XmlConfigTest, NamesTextsAndScopesPastTheParsersLimitsAreRefused)
{
    const std::string hostConf =
        "<nv_host_conf host='1' function='2' writer_id='3'>"
        "<host_pf_num>4</host_pf_num></nv_host_conf>";
    const std::string crowded = "<nv_split" + unused(150000) + "/>";
    auto declarations = [](const std::string &prefix, int n) {
        std::string text;
        for (int i = 0; i < n; i++) {
            text += " xmlns:" + prefix + std::to_string(i) + "='u'";
        }
        return text;
    };
    struct Case {
        std::string xml;
        std::string result;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?>\n\n<?" + std::string(50001, 't') + " " + crowded + "?>" +
             document(hostConf),
         "The XML processing instruction target at line 3 is longer than 50000 bytes"},
        {"<?xml version=\"1.0\"?>\n<!--\xC3\xA9" + std::string(10000000, 'a') + "-->" + crowded +
             document(hostConf),
         "The XML comment at line 2 is longer than 10000000 bytes"},
        {document("<nv_host_conf" + declarations("p", 600) + "><host_pf_num" + declarations("q", 401) +
                  ">4</host_pf_num></nv_host_conf>"),
         "The XML element host_pf_num has more than 1000 namespace declarations in scope"},
        {document("<nv_host_conf host='1' function='2' writer_id='3'" + declarations("p", 600) +
                  "><host_pf_num" + declarations("q", 399) + ">4</host_pf_num></nv_host_conf>"),
         "ok"},
        {"<?xml version=\"1.0\"?>\n<!--\xC3\xA9" + std::string(9999998, 'a') + "-->" +
             document(hostConf).substr(22),
         "ok"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(outcome([&] { toRaw(c.xml); }), c.result) << c.xml.substr(0, 100);
    }
}

// A document of many TLV elements, all looked up in one read of the database, converts to the bytes
// it did when each element had its own lookups (the golden file); an element refused after good
// ones gives the refusal it did, and then the same document reads again. No refusal leaves the
// database file held.
TEST_F(XmlConfigTest, ManyTlvElementsConvertAsBefore)
{
    const std::string many = manyTlvElements(80);
    const std::string goldenPath =
        std::string(QTK_SOURCE_DIR) + "/tests/config_tool/golden/xml2raw_many_tlvs.raw";
    if (getenv("QTK_UPDATE_GOLDEN") != nullptr) {
        sormat_test::writeFile(goldenPath, toRaw(document(many)));
    }
    const std::string golden = sormat_test::readFile(goldenPath);
    ASSERT_EQ(std::count(golden.begin(), golden.end(), '\n'), 2 * 80);
    std::string raw;
    EXPECT_EQ(outcome([&] { raw = toRaw(document(many)); }), "ok");
    EXPECT_EQ(raw, golden);

    std::string oddDb = databases.build(
        "host_and_odd.db", {"schema.sql", "sormat_host.sql", "signing.sql",
                            "INSERT INTO tlvs VALUES ('nv_odd', 1, 0, 'NIC', 0, 0, 6, 'odd', 'ODD', 0);"});
    GenericCommander oddCommander(nullptr, oddDb);
    struct Case {
        std::string element;
        std::string message;
        GenericCommander *reader;
    };
    const Case cases[] = {
        {"<nv_nothing/>", "The TLV configuration nv_nothing was not found", commander.get()},
        {"<nv_port_conf/>", "The TLV configuration nv_port_conf was not found", commander.get()},
        {"<nv_global_conf port='1'/>", "The TLV configuration nv_global_conf was not found", commander.get()},
        {"<nv_global_conf host='1'/>", "host attribute does not apply to tlv nv_global_conf",
         commander.get()},
        {"<nv_port_conf port='3'/>", "Illegal value of port attribute 3", commander.get()},
        {"<nv_port_conf port='2'><port_type>fibre</port_type></nv_port_conf>",
         "Cannot set the value fibre for the parameter port_type(PORT_TYPE): Unknown value fibre",
         commander.get()},
        {"<nv_split><nope>1</nope></nv_split>", "Unknown parameter nope of the configuration nv_split",
         commander.get()},
        {"<nv_odd/>", "Cannot execute SELECT * FROM tlvs WHERE name = 'nv_odd' AND port = '0', query aborted",
         &oddCommander},
    };
    DatabaseWriter host(hostDb);
    DatabaseWriter odd(oddDb);
    for (const Case &c : cases) {
        EXPECT_EQ(outcome([&] { c.reader->xmlToRaw(document(many + c.element + many), raw); }), c.message)
            << c.element;
        EXPECT_FALSE(host.heldByAReader()) << c.element;
        EXPECT_FALSE(odd.heldByAReader()) << c.element;
        EXPECT_EQ(outcome([&] { c.reader->xmlToRaw(document(many), raw); }), "ok") << c.element;
        EXPECT_EQ(raw, golden) << c.element;
    }
    // A writer holding the file: the first lookup's text, as each lookup in a read of its own gave it.
    ASSERT_TRUE(host.hold());
    EXPECT_EQ(
        outcome([&] { toRaw(document(many)); }),
        "Cannot execute SELECT * FROM tlvs WHERE name = 'nv_global_conf' AND port = '0', database is locked");
    host.release();
    EXPECT_EQ(outcome([&] { raw = toRaw(document(many)); }), "ok");
    EXPECT_EQ(raw, golden);
}

// A document's lookups run two statements, each prepared once for the database's life, all in one
// read transaction of the whole document: a second document prepares nothing, and one refused
// part-way reads in one transaction too.
TEST_F(XmlConfigTest, ADocumentsLookupsKeepTheirStatementsInOneRead)
{
    const std::string many = manyTlvElements(80);
    StatementWatch watch;
    GenericCommander reader(nullptr, hostDb);
    watch.counted();
    std::string raw;
    reader.xmlToRaw(document(many), raw);
    EXPECT_EQ(watch.counted(), "prepared 2, run 160, outside a transaction 0, begun 1");
    std::vector<uint8_t> bytes;
    reader.xmlToBin(document(many), bytes);
    EXPECT_EQ(watch.counted(), "prepared 0, run 160, outside a transaction 0, begun 1");
    EXPECT_EQ(outcome([&] { reader.xmlToRaw(document(many + "<nv_nothing/>" + many), raw); }),
              "The TLV configuration nv_nothing was not found");
    EXPECT_EQ(watch.counted(), "prepared 0, run 161, outside a transaction 0, begun 1");
    reader.xmlToRaw(document(many), raw);
    EXPECT_EQ(watch.counted(), "prepared 0, run 160, outside a transaction 0, begun 1");
}

// A conversion beside a writer that holds the file for writing, its changes to every TLV not yet
// committed, reads every row as it was before the write, also when the writer tries to commit
// half-way through: the document is read in one read of the file, which the commit has to wait
// for. Once committed, the next conversion reads the rows written.
TEST_F(XmlConfigTest, AConversionBesideAWriterReadsTheRowsOfBeforeTheWrite)
{
    const std::string many = document(manyTlvElements(80));
    const std::string before = toRaw(many);
    StatementWatch watch;
    GenericCommander reader(nullptr, hostDb);
    DatabaseWriter writer(hostDb);
    ASSERT_EQ(writer.run("BEGIN IMMEDIATE; UPDATE tlvs SET id = id + 16"), SQLITE_OK);
    int halfWay = -1;
    watch.counted();
    watch.onSelect = [&](int run) {
        if (run == 81) {
            halfWay = writer.run("COMMIT");
        }
    };
    // The lines of the conversion's output that differ from those of before the write.
    auto changedLines = [&] {
        std::string raw;
        EXPECT_EQ(outcome([&] { reader.xmlToRaw(many, raw); }), "ok");
        const std::vector<std::string> was = splitLines(before);
        const std::vector<std::string> now = splitLines(raw);
        size_t changed = now.size() > was.size() ? now.size() - was.size() : was.size() - now.size();
        for (size_t i = 0; i < std::min(now.size(), was.size()); i++) {
            changed += now[i] != was[i] ? 1 : 0;
        }
        return changed;
    };
    EXPECT_EQ(changedLines(), size_t(0)) << "beside the writer";
    watch.onSelect = nullptr;
    EXPECT_EQ(halfWay, SQLITE_BUSY) << "the commit half-way through";

    ASSERT_EQ(writer.run("COMMIT"), SQLITE_OK);
    EXPECT_EQ(changedLines(), size_t(80)) << "every TLV's line after the commit";
}

// A text between TLV elements, which the reader skips, counts from the ">" of the end tag before it,
// as the parser counts it: converted where xmllint reads the document, refused where it does not.
TEST_F(XmlConfigTest, ATextAfterAnEndTagIsReadUpToTheParsersLimit)
{
    const std::string hostConf =
        "<nv_host_conf host='1' function='2' writer_id='3'>"
        "<host_pf_num>4</host_pf_num></nv_host_conf>";
    const std::string expected = toRaw(document(hostConf));
    struct Case {
        size_t bytes;
        std::string result;
    };
    const Case cases[] = {
        {9999987, "ok"},
        {10000000, "ok"},
        {10000001, "The XML text at line 2 is longer than 10000000 bytes"},
    };
    for (const Case &c : cases) {
        // Joined from pieces by the reference at its end, the parser's text limit holds it.
        std::string xml = document(hostConf + std::string(c.bytes - 1, 'a') + "&amp;");
        std::string raw;
        EXPECT_EQ(outcome([&] { raw = toRaw(xml); }), c.result) << c.bytes;
        EXPECT_EQ(wellFormed(xml), c.result == "ok") << c.bytes;
        EXPECT_EQ(raw, c.result == "ok" ? expected : "") << c.bytes;
    }
}
