// The XML reader's benchmark, outside the default run: documents of 0.5 to 4 MB of each shape a file
// can take (one element crowded with attributes, many elements with as many as the reader takes,
// many TLV elements, many indexed parameter elements),
// read as xml2raw reads them, with the seconds each size takes and the time per megabyte. Reading is
// bounded by the size: four times the text takes at most eight times as long.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "config_base/qvrcfg_exception.h"
#include "config_tool/generic_commander.h"
#include "tests/config_model/test_databases.h"

namespace
{

std::string document(const std::string &body)
{
    return std::string("<?xml version=\"1.0\"?>\n<config xmlns=\"") + kConfigNamespace + "\">" + body +
           "</config>";
}

// A document of about `bytes` bytes, of one shape.
std::string shaped(const std::string &shape, size_t bytes)
{
    std::string body;
    if (shape == "crowded") {
        body = "<nv_split";
        for (size_t i = 0; body.size() < bytes; i++) {
            body += " a" + std::to_string(i) + "='1'";
        }
        return document(body + "/>");
    }
    if (shape == "at_limit") {
        std::string element = "<nv_split><split_port index='0..3'";
        for (int i = 0; i < 999; i++) {
            element += " a" + std::to_string(i) + "='1'";
        }
        element += ">1</split_port></nv_split>";
        while (body.size() < bytes) {
            body += element;
        }
        return document(body);
    }
    const std::string element = shape == "tlvs"
                                    ? "<nv_split><split_port index='0..3'>1</split_port></nv_split>"
                                    : "<split_port index='0..3'>1</split_port>";
    while (body.size() < bytes) {
        body += element;
    }
    return document(shape == "tlvs" ? body : "<nv_split>" + body + "</nv_split>");
}

double secondsToRead(GenericCommander &commander, const std::string &xml)
{
    auto start = std::chrono::steady_clock::now();
    try {
        std::string raw;
        commander.xmlToRaw(xml, raw);
    } catch (const QvrcfgException &) {
        // A refusal is a read too: what counts is how long it took.
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(XmlReadPerf, ReadingIsBoundedByTheSize)
{
    TestDatabases databases;
    GenericCommander commander(nullptr, databases.host());
    const size_t sizes[] = {512 * 1024, 1024 * 1024, 2048 * 1024, 4096 * 1024};
    for (const char *shape : {"crowded", "at_limit", "tlvs", "indexed"}) {
        std::vector<double> seconds;
        for (size_t bytes : sizes) {
            std::string xml = shaped(shape, bytes);
            seconds.push_back(secondsToRead(commander, xml));
            printf("%-8s %5.1f MB %8.3f s %8.3f s/MB\n", shape, xml.size() / 1048576.0, seconds.back(),
                   seconds.back() * 1048576.0 / xml.size());
        }
        // Below a hundredth of a second the clock says more about the machine than the reader.
        EXPECT_LT(seconds[3], 8 * seconds[1] + 0.01) << shape;
    }
}
