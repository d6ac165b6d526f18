#include <gtest/gtest.h>

#include <string>

#include "link/transport/TransportFactory.h"

namespace kestrune {
namespace {

TEST(PortNames, MapToDevicePaths) {
    struct Case {
        const char* name;
        const char* path;  // "" for names that are no OS device
    };
    const Case cases[] = {
#ifdef _WIN32
        {"COM3:", R"(\\.\COM3)"},
        {"COM3", R"(\\.\COM3)"},
        {"com10", R"(\\.\COM10)"},
        {"COM256", R"(\\.\COM256)"},
        {"CNCA0", R"(\\.\CNCA0)"},
        {R"(\\.\COM12)", R"(\\.\COM12)"},
        // A name must not climb out of the device namespace.
        {R"(C:\dev)", ""},
        {"/dev/ttyS0", ""},
#else
        {"COM3:", "/dev/ttyS2"},
        {"COM3", "/dev/ttyS2"},
        {"com10", "/dev/ttyS9"},
        {"COM10:", "/dev/ttyS9"},
        {"COM1", "/dev/ttyS0"},
        {"COM256", "/dev/ttyS255"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"ttyUSB0:", "/dev/ttyUSB0"},
        {"/dev/pts/3", "/dev/pts/3"},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"},
#endif
        {"rfc2217://h:1", ""},
        {"sim:x", ""},
        // Out of range or malformed COM numbers are not COM ports.
        {"COM0", ""},
        {"COM300", ""},
        {"COM01", ""},
        // Only one trailing colon is dropped; a name must not climb out of /dev.
        {"COM3::", ""},
        {"", ""},
        {":", ""},
        {"pts/3", ""},
        {"..", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DevicePathForPortName(c.name), c.path) << '"' << c.name << '"';
}

TEST(PortNames, MalformedNamesFailAsBadNames) {
    for (const char* name :
         {"COM0", "COM300", "COM01", "", ":", "pts/3", "..", "COM3::", "nosuchscheme:abc"}) {
        OpenOutcome o = OpenSerialTransport(name);
        EXPECT_EQ(o.transport, nullptr) << name;
        EXPECT_EQ(o.error, OpenError::BadName) << '"' << name << "\": " << o.detail;
    }
}

TEST(PortNames, RegisteredSchemesReceiveTheirNames) {
    std::string seen;
    RegisterTransportScheme("fake", [&](const std::string& name) {
        seen = name;
        OpenOutcome o;
        o.error = OpenError::NotFound;
        o.detail = "no device " + name;
        return o;
    });
    OpenOutcome o = OpenSerialTransport("fake:unit7:");
    EXPECT_EQ(seen, "fake:unit7");  // trailing colon dropped
    EXPECT_EQ(o.error, OpenError::NotFound);
    EXPECT_EQ(o.detail, "no device fake:unit7");

    OpenSerialTransport("FAKE:other");  // scheme names ignore letter case
    EXPECT_EQ(seen, "FAKE:other");

    // A later registration replaces the opener; an opener that reports no reason still fails.
    RegisterTransportScheme("fake", [](const std::string&) { return OpenOutcome{}; });
    o = OpenSerialTransport("fake:x");
    EXPECT_EQ(o.transport, nullptr);
    EXPECT_EQ(o.error, OpenError::Refused);

    UnregisterTransportScheme("fake");
    EXPECT_EQ(OpenSerialTransport("fake:x").error, OpenError::BadName);
}

}  // namespace
}  // namespace kestrune
