// Radio configuration files (.cfg): the radio part's hex dump, then the system settings text as
// each product family's page reads it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "radio/RadioConfigFile.h"
#include "sysconfig/SettingsText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int familyIndex = data[0] % 4;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    kestrune::radio::ConfigFileContents contents;
    const std::string settings =
        kestrune::radio::ParseConfigText(text, contents) ? contents.systemText : text;
    kestrune::SettingsTextTable table(familyIndex);
    table.Parse(settings);
    return 0;
}
