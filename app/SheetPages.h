#pragma once

#include <functional>
#include <vector>

namespace kestrune {

class CMyPropertyPage;
class CMyPropertySheet;

// The tabs of the main sheet, in order.
enum class SheetTab : int {
    SystemConfig = 0,
    RadioConfig,
    NetworkView,
    PcPort,
    FlashLoader,
    PicLoader,
    Test,
};
inline constexpr int kSheetTabCount = 7;

// Creates the sheet's pages in tab order; the sheet takes ownership.
using SheetPageFactory = std::function<std::vector<CMyPropertyPage*>(CMyPropertySheet& sheet)>;

// The utility's pages. A tab whose page is not built yet is an empty page with the tab's
// dialog number and caption.
std::vector<CMyPropertyPage*> CreateSheetPages(CMyPropertySheet& sheet);

}  // namespace kestrune
