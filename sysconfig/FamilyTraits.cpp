/*
 * Holds one trait entry for each of the four product families, indexed by family index. The three
 * wireless families share one routing list. TraitsOf sends any unknown index to entry 0. The list
 * helpers build their vectors on the first call and return the same vector each time after that.
 */
#include "sysconfig/FamilyTraits.h"

namespace kestrune {

namespace {

// The position in the list is the routing code: eight codes for the first series and six for the
// wireless families.
const std::vector<const char*> kFirstSeriesRouting = {
    "0:      Micro <--> Radio,    Micro --> Device",
    "1:      Micro <--> Radio,   Radio --> Device",
    "2:  Micro --> Device, Device --> Radio,       Radio --> Micro, (CW loop)",
    "3:  Device <--> Radio,    Radio --> Micro (passthru)",
    "4:  Device <--> Micro,    Micro --> Radio",
    "5:  Micro --> Radio,       Radio --> Device, Device --> Micro (CCW loop)",
    "6:  Device <--> Micro, Device --> Radio",
    "7:  Device <--> Radio, Device --> Micro (passthru)",
};

const std::vector<const char*> kWirelessRouting = {
    "0: Micro <--> Device (Snoop)",
    "1: Micro <--> Radio (Snoop)",
    "2: Device <--> Radio, Device --> Micro (passthru)",
    "3: Device <--> Radio, Radio --> Micro (passthru)",
    "4: Micro <--> Device (Override)",
    "5: Micro <--> Radio (Override)",
};

// Entries must stay in family-index order, because TraitsOf indexes this array directly. Fields
// follow the member order of FamilyTraits. Only the first series allows RS232 and RS422, shows
// Snoop, and has no battery or Select. Only index 2 carries the Modbus settings.
const FamilyTraits kTraits[] = {
    {0,
     "CSystemConfigPage1",
     1,
     "1 - first board series",
     "Device Port Interface",
     kFirstSeriesRouting,
     {true, true, false},
     true,
     false,
     false,
     false,
     nullptr},
    {1,
     "CSystemConfigPage2",
     11232,
     "2 - Wireless Remote RS485/Barrier Client",
     "Client Interface",
     kWirelessRouting,
     {false, false, true},
     false,
     true,
     false,
     true,
     "(Barrier Client, non-configurable, information only)"},
    {2,
     "CSystemConfigPage3",
     11234,
     "3 - Wireless Remote I/O Client",
     "Client Interface",
     kWirelessRouting,
     {false, false, true},
     false,
     true,
     true,
     true,
     "(I/O Client, non-configurable, information only)"},
    {3,
     "CSystemConfigPage4",
     11237,
     "4 - Wireless Host Server",
     "Host Interface",
     kWirelessRouting,
     {false, false, true},
     false,
     true,
     false,
     true,
     "(Host Server, non-configurable, information only)"},
};

}  // namespace

const FamilyTraits& TraitsOf(int familyIndex) {
    // An index of -1 or 4 gets the first-series traits.
    return familyIndex >= 0 && familyIndex <= 3 ? kTraits[familyIndex] : kTraits[0];
}

const std::vector<const char*>& FamilyListItems() {
    // Built once, on the first call, from the four entries' familyItem pointers in family order.
    static const std::vector<const char*> kItems = {kTraits[0].familyItem, kTraits[1].familyItem,
                                                    kTraits[2].familyItem, kTraits[3].familyItem};
    return kItems;
}

const std::vector<const char*>& BaudItems() {
    // The position is the baud code, and the order is the same as DeviceBaudRate, so "57600" is
    // item 6.
    static const std::vector<const char*> kItems = {"1200",  "2400",  "4800",  "9600",
                                                    "19200", "38400", "57600", "115200"};
    return kItems;
}

}  // namespace kestrune
